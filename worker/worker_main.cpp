// lorvane-worker: writes cleaned copies on request, so that whatever makes the toolkit
// crash on a damaged file takes down only this process.
// Usage: lorvane-worker [MEMORY-LIMIT-IN-BYTES]
#include "cleaned_copy.h"

#include "clean/protocol/worker_protocol.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <cstdlib>
#include <new>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace lorvane {
namespace {

void limitMemory(const char* bytes) {
#if defined(__SANITIZE_ADDRESS__)
    (void)bytes;  // the sanitizer's shadow memory needs far more address space than any bound
#else
    const rlim_t limit = std::strtoull(bytes, nullptr, 10);
    const rlimit bound{limit, limit};
    if (limit > 0) ::setrlimit(RLIMIT_AS, &bound);
#endif
}

bool memoryRanOut = false;

// Also called when a new (std::nothrow) fails, as the toolkit's do, which then gives null.
void onMemoryRunningOut() {
    memoryRanOut = true;
    throw std::bad_alloc();
}

FileResult clean(const worker::Request& request) {
    if (!dataDictionaryLoaded()) return notSaved(NotSavedReason::NoDictionary);
    const CopyPlace copy{request.copyFolderFd, request.copyName, request.copyPermissions};
    memoryRanOut = false;
    try {
        // The toolkit opens its files by name, the source again while it saves: this name is
        // the file the program opened.
        const FileResult result = saveCleanedCopy(pathOf(request.sourceFd), copy, request.mode, request.remove);
        return result.saved() || !memoryRanOut ? result : notSaved(NotSavedReason::TooLarge);
    } catch (const std::bad_alloc&) {
        return notSaved(NotSavedReason::TooLarge);
    }
}

int programMain(int argc, char** argv) {
    // The toolkit's messages go out a line at a time: written in pieces, they could mix on a
    // shared stderr with the program's lines, or another worker's.
    std::setvbuf(stderr, nullptr, _IOLBF, BUFSIZ);
    std::cerr.unsetf(std::ios_base::unitbuf);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the program it works for
    // Ctrl-C and SIGTERM are for the program: it decides what stops. A write past a file-size
    // limit is an error to see, not a reason to die.
    for (const int ignored : {SIGINT, SIGTERM, SIGPIPE, SIGXFSZ}) std::signal(ignored, SIG_IGN);
    sigset_t none;  // started with the stop signals blocked until now
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const rlimit noCoreDumps{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCoreDumps);
    if (argc > 1) limitMemory(argv[1]);
    std::set_new_handler(onMemoryRunningOut);

    while (const auto request = worker::receiveRequest(worker::kWorkerSocketFd)) {
        const FileResult result = clean(*request);
        ::close(request->sourceFd);
        if (request->copyFolderFd >= 0) ::close(request->copyFolderFd);
        // The program reads this file's messages once it has the reply.
        std::cerr.flush();
        std::fflush(stderr);
        if (!worker::sendReply(worker::kWorkerSocketFd, result)) break;
    }
    return 0;
}

}  // namespace
}  // namespace lorvane

int main(int argc, char** argv) { return lorvane::programMain(argc, argv); }
