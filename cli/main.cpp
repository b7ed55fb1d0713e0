// lorvane-clean: the folder cleaner without a window.
#include "command_line.h"
#include "interruption.h"
#include "progress_line.h"

#include "clean/folder_run.h"
#include "clean/image_cleaner.h"
#include "res/messages.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

enum ExitStatus { kAllSaved = 0, kSomeNotSaved = 1, kUsageError = 2 };

std::string formatted(const char* format, const std::string& text) {
    const int length = std::snprintf(nullptr, 0, format, text.c_str());
    std::string result(static_cast<std::size_t>(std::max(length, 0)), '\0');
    std::snprintf(result.data(), result.size() + 1, format, text.c_str());
    return result;
}

int clean(const cli::CleanRequest& request) {
    const std::atomic<bool>& interrupted = cli::watchForInterruption();
    const auto names = lorvane::findMatchingEntries(request.source);
    if (!names) std::fprintf(stderr, "lorvane-clean: cannot read folder %s\n", request.source.c_str());
    const std::vector<std::string> none;
    const std::vector<std::string>& entries = names ? *names : none;

    cli::ProgressLine progress(stderr, static_cast<int>(entries.size()));
    const auto cleanAndReport = [&](const std::string& source, const std::string& dest) {
        const bool saved = lorvane::cleanImage(source, dest) == lorvane::CleanOutcome::Saved;
        if (!saved) progress.printLine(formatted(res::kErrorSavingFile, dest));
        progress.fileDone();
        return saved;
    };
    const int saved = lorvane::cleanEntries(entries, request.source, request.dest, cleanAndReport,
                                            {request.jobs, &interrupted});
    progress.finish();

    std::printf(res::kDoneFilesModified, saved);
    std::fputc('\n', stdout);
    if (interrupted) return cli::interruptedExitStatus();
    return names && saved == static_cast<int>(entries.size()) ? kAllSaved : kSomeNotSaved;
}

int onlineProcessors() {
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int>(count) : 1;
}

}  // namespace

int main(int argc, char** argv) {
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
