// lorvane-worker: writes cleaned copies on request, so that whatever makes the toolkit
// crash on a damaged file takes down only this process.
#include "cleaned_copy.h"
#include "worker_protocol.h"

#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>

using namespace lorvane;

int main() {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the program it works for
    std::signal(SIGINT, SIG_IGN);        // Ctrl-C is for the program: it decides what stops
    const rlimit noCoreDumps{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCoreDumps);

    while (const auto request = worker::receiveRequest(worker::kWorkerSocketFd)) {
        const bool written = writeCleanedCopy(request->sourcePath, request->outputPath);
        if (!worker::sendReply(worker::kWorkerSocketFd, written)) break;
    }
    return 0;
}
