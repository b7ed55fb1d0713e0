// What lorvane-clean tells the user during a run: an error line per file not saved, after the
// toolkit's messages about it, each naming the file, a progress line on a terminal, folders
// not gone into, and why a folder could not be read. Quiet leaves out the toolkit's messages
// and the progress line.
#pragma once

#include "progress_line.h"

#include "clean/folder_run.h"

#include <optional>

namespace lorvane::cli {

class TerminalReport : public lorvane::RunObserver {
public:
    TerminalReport(std::string sourceFolder, bool dryRun, bool quiet)
        : sourceFolder_(std::move(sourceFolder)), dryRun_(dryRun), quiet_(quiet) {}

    void folderSkipped(const std::string& path, lorvane::FolderSkip why) override;
    void runStarted(std::size_t files) override;
    void fileFinished(const lorvane::RunEntry& entry, const lorvane::FileResult& result) override;
    void fileAlreadySaved(const lorvane::RunEntry&, const lorvane::FileResult&) override { progress_->fileDone(); }
    void runFinished(const lorvane::RunSummary& summary) override;

private:
    std::string sourceFolder_;
    bool dryRun_;
    bool quiet_;
    std::optional<ProgressLine> progress_;
};

}  // namespace lorvane::cli
