#include "terminal_report.h"

#include "clean/paths.h"
#include "res/messages.h"

namespace cli {
namespace {

std::string skippedFolderText(const std::string& path, lorvane::FolderSkip why) {
    switch (why) {
    case lorvane::FolderSkip::LinkToFolder: return "skipped link to a folder: " + path;
    case lorvane::FolderSkip::Unreadable: return res::cannotReadFolder(path);
    case lorvane::FolderSkip::SeenBefore: return "skipped folder seen before (a loop): " + path;
    }
    return path;
}

}  // namespace

std::string wouldModifyFiles(int count) { return "Would modify " + std::to_string(count) + " file(s)."; }

void TerminalReport::folderSkipped(const std::string& path, lorvane::FolderSkip why) {
    std::fprintf(stderr, "lorvane-clean: %s\n", skippedFolderText(lorvane::joinPath(sourceFolder_, path), why).c_str());
}

void TerminalReport::runStarted(std::size_t files) { progress_.emplace(stderr, static_cast<int>(files)); }

void TerminalReport::fileFinished(const lorvane::RunEntry& entry, const lorvane::FileResult& result) {
    if (!result.saved()) {
        const std::string what = dryRun_ ? "Would not save file: " + entry.destPath : res::errorSavingFile(entry.destPath);
        progress_->printLine(what + " (" + res::notSavedReason(result) + ")");
    }
    progress_->fileDone();
}

void TerminalReport::runFinished(const lorvane::RunSummary& summary) {
    if (progress_) progress_->finish();
    if (!summary.sourceReadable) std::fprintf(stderr, "lorvane-clean: %s\n", res::cannotReadFolder(sourceFolder_).c_str());
}

}  // namespace cli
