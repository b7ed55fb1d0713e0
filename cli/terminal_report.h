// What lorvane-clean tells the user during a run: an error line per file not saved, a
// progress line on a terminal, and why a folder could not be read.
#pragma once

#include "progress_line.h"

#include "clean/folder_run.h"

#include <optional>

namespace cli {

class TerminalReport : public lorvane::RunObserver {
public:
    explicit TerminalReport(std::string sourceFolder) : sourceFolder_(std::move(sourceFolder)) {}

    void runStarted(std::size_t files) override;
    void fileFinished(const lorvane::RunEntry& entry, const lorvane::FileResult& result) override;
    void runFinished(const lorvane::RunSummary& summary) override;

private:
    std::string sourceFolder_;
    std::optional<ProgressLine> progress_;
};

}  // namespace cli
