// The report of --report: one JSON object per line (JSON Lines) for each file as it finishes
// or is skipped, written out at once, and a last line with the totals.
#pragma once

#include "run_tally.h"

#include "clean/folder_run.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace cli {

class JsonReport : public lorvane::RunObserver {
public:
    // A report into the file at path, created, and emptied when the run starts, or to
    // standard output for "-"; nothing, with errno set, if the file can't be opened.
    static std::unique_ptr<JsonReport> open(const std::string& path, bool dryRun);
    ~JsonReport() override;

    // The report's file, open, for the run to keep apart from its own; -1 for standard output.
    int fileFd() const;

    void runStarted(std::size_t files) override;
    void fileFinished(const lorvane::RunEntry& entry, const lorvane::FileResult& result) override;
    void fileSkipped(const lorvane::RunEntry& entry) override;
    void runFinished(const lorvane::RunSummary& summary) override;

    // Closes the report; false if any of it could not be written.
    bool close();

private:
    JsonReport(std::FILE* stream, bool dryRun) : stream_(stream), dryRun_(dryRun) {}
    void writeLine(const std::string& line);

    std::FILE* stream_;
    bool dryRun_;
    bool failed_ = false;
    RunTally tally_;
};

}  // namespace cli
