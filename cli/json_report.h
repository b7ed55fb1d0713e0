// The report of --report: one JSON object per line (JSON Lines): a first line about the run,
// one for each file as it finishes, is found already saved or is skipped, written out at once, and a
// last line with the totals.
#pragma once

#include "line_file.h"

#include "clean/folder_run.h"

#include <memory>
#include <optional>
#include <string>

namespace lorvane::cli {

class JsonReport : public lorvane::RunObserver {
public:
    // A report into the file at path, created, and emptied when the run starts unless
    // appended to (then also open for reading), or to standard output for "-"; runLine is its
    // first line for the run. Nothing, with why it can't be opened in why, if it can't.
    static std::unique_ptr<JsonReport> open(const std::string& path, bool dryRun, bool append, std::string runLine,
                                            std::string& why);

    LineFile& file() const { return *file_; }

    void runStarted(std::size_t files) override;
    void fileFinished(const lorvane::RunEntry& entry, const lorvane::FileResult& result) override;
    void fileAlreadySaved(const lorvane::RunEntry& entry, const lorvane::FileResult& earlier) override;
    void fileSkipped(const lorvane::RunEntry& entry) override;
    void runFinished(const lorvane::RunSummary& summary) override;

    // Closes the report; false if any of it could not be written.
    bool close();

private:
    JsonReport(std::unique_ptr<LineFile> file, bool dryRun, bool append, std::string runLine)
        : file_(std::move(file)), dryRun_(dryRun), append_(append), runLine_(std::move(runLine)) {}

    std::unique_ptr<LineFile> file_;
    bool dryRun_;
    bool append_;
    std::string runLine_;
    bool started_ = false;
};

// The report's last line for a run: its totals, as the run's summary counts them.
std::string totalsLine(const lorvane::RunSummary& run, bool dryRun);

}  // namespace lorvane::cli
