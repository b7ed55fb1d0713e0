// lorvane-clean: the folder cleaner without a window.
#include "command_line.h"
#include "interruption.h"
#include "terminal_report.h"

#include "res/messages.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

enum ExitStatus { kAllSaved = 0, kSomeNotSaved = 1, kUsageError = 2 };

int clean(const cli::CleanRequest& request) {
    const std::atomic<bool>& interrupted = cli::watchForInterruption();
    cli::TerminalReport report(request.source);
    const lorvane::RunSummary run =
        lorvane::runFolder(request.source, request.dest, {request.jobs, &interrupted, {}}, report);

    std::printf("%s\n", res::doneFilesModified(run.saved).c_str());
    if (interrupted) return cli::interruptedExitStatus();
    return run.sourceReadable && static_cast<std::size_t>(run.saved) == run.files ? kAllSaved : kSomeNotSaved;
}

int onlineProcessors() {
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int>(count) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);  // a closed output is an error to see, not a reason to drop a file
    const cli::Command command = cli::parseCommandLine(argc, argv, onlineProcessors());
    if (const auto* request = std::get_if<cli::CleanRequest>(&command)) return clean(*request);
    if (std::holds_alternative<cli::HelpRequest>(command)) {
        std::fputs(cli::kUsage, stdout);
        return kAllSaved;
    }
    if (std::holds_alternative<cli::VersionRequest>(command)) {
        std::puts("lorvane-clean " LORVANE_VERSION);
        return kAllSaved;
    }
    std::fprintf(stderr, "lorvane-clean: %s\n%s", std::get<cli::UsageError>(command).message.c_str(),
                 cli::kUsage);
    return kUsageError;
}
