// lorvane-clean: the folder cleaner without a window.
#include "command_line.h"

#include "clean/folder_run.h"
#include "clean/image_cleaner.h"
#include "res/messages.h"

#include <cstdio>

namespace {

enum ExitStatus { kAllSaved = 0, kSomeNotSaved = 1, kUsageError = 2 };

bool cleanAndReport(const std::string& source, const std::string& dest) {
    if (lorvane::cleanImage(source, dest) == lorvane::CleanOutcome::Saved) return true;
    std::fprintf(stderr, res::kErrorSavingFile, dest.c_str());
    std::fputc('\n', stderr);
    return false;
}

int clean(const cli::CleanRequest& request) {
    const lorvane::FolderRunResult run =
        lorvane::runFolder(request.source, request.dest, cleanAndReport);
    if (!run.sourceReadable)
        std::fprintf(stderr, "lorvane-clean: cannot read folder %s\n", request.source.c_str());
    std::printf(res::kDoneFilesModified, run.saved);
    std::fputc('\n', stdout);
    return run.sourceReadable && run.saved == run.matched ? kAllSaved : kSomeNotSaved;
}

}  // namespace

int main(int argc, char** argv) {
    const cli::Command command = cli::parseCommandLine(argc, argv);
    if (const auto* request = std::get_if<cli::CleanRequest>(&command)) return clean(*request);
    if (std::holds_alternative<cli::HelpRequest>(command)) {
        std::fputs(cli::kUsage, stdout);
        return kAllSaved;
    }
    std::fprintf(stderr, "lorvane-clean: %s\n%s", std::get<cli::UsageError>(command).message.c_str(),
                 cli::kUsage);
    return kUsageError;
}
