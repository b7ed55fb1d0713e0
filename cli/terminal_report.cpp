#include "terminal_report.h"

#include "res/messages.h"

namespace cli {

void TerminalReport::runStarted(std::size_t files) { progress_.emplace(stderr, static_cast<int>(files)); }

void TerminalReport::fileFinished(const lorvane::RunEntry& entry, const lorvane::FileResult& result) {
    if (!result.saved())
        progress_->printLine(res::errorSavingFile(entry.destPath) + " (" + res::notSavedReason(result) + ")");
    progress_->fileDone();
}

void TerminalReport::runFinished(const lorvane::RunSummary& summary) {
    if (progress_) progress_->finish();
    if (!summary.sourceReadable) std::fprintf(stderr, "lorvane-clean: %s\n", res::cannotReadFolder(sourceFolder_).c_str());
}

}  // namespace cli
