// The files a run writes beside its copies: the report (--report, read back first with
// --continue) and the checksum list (--checksums).
#pragma once

#include "checksum_list.h"
#include "command_line.h"
#include "json_report.h"
#include "run_observers.h"

#include "clean/folder_run.h"

#include <memory>
#include <string>

namespace lorvane::cli {

class ReportFiles {
public:
    explicit ReportFiles(const CleanRequest& request) : request_(request) {}

    // Opens the files request asks for and, with --continue, reads what the report tells was
    // saved; false after telling on standard error why not, with nothing made.
    bool open();
    // Removes the files open made, for a run that doesn't start.
    void removeIfMade();

    void addTo(RunObservers& observers);
    // The files kept apart from the run, the digests and states they need, the files saved before.
    void applyTo(lorvane::RunOptions& options) const;

    // What the open file fd is, for a line: "the report NAME", "the checksum list NAME".
    std::string nameOf(int fd) const;

    // Closes the files; false after telling on standard error which could not be written whole.
    bool close();

private:
    bool refuse(const std::string& line);

    const CleanRequest& request_;
    std::unique_ptr<JsonReport> report_;
    std::unique_ptr<ChecksumList> checksums_;
    lorvane::SavedFiles savedEarlier_;
};

}  // namespace lorvane::cli
