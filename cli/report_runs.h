// The runs a report holds: the line that opens each, and what earlier runs of the same SOURCE
// and DEST saved, read back for --continue.
#pragma once

#include "command_line.h"
#include "report_lines.h"

#include "clean/folder_run.h"

#include <string>
#include <variant>

namespace lorvane::cli {

// path made absolute from the working directory, without "." parts, repeated slashes or a
// trailing one; ".." and symbolic links are left as they are.
std::string absolutePath(const std::string& path);

// The line that opens a run's records in its report: the version, the start time (UTC), SOURCE
// and DEST as absolute paths, and the options.
std::string runLine(const CleanRequest& request);

// The files that the report open at fd (read from its start, through fd) records as saved, or
// already saved, by runs that wrote files from request's SOURCE into its DEST, each with its
// last such record; a file whose last record says not saved is left out. A line too long to
// be a report's stops the reading.
std::variant<lorvane::SavedFiles, OverlongLine> savedFiles(int fd, const CleanRequest& request);

}  // namespace lorvane::cli
