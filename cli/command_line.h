// Arguments of lorvane-clean.
#pragma once

#include "clean/folder_run.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace cli {

struct CleanRequest {
    std::string source;
    std::string dest;
    int jobs;
    bool recursive = false;
    bool dryRun = false;
    bool verify = false;
    std::optional<std::string> reportPath;  // "-" for standard output
    bool continueRun = false;               // pass over what the report tells was saved
    std::optional<std::string> checksumsPath;
    std::optional<lorvane::Part> part;
    std::vector<std::string> patterns;  // --match, in the order given; none for the default
    bool everyFile = false;             // --all
    bool quiet = false;
};
struct HelpRequest {};
struct VersionRequest {};
struct UsageError {
    std::string message;
};

using Command = std::variant<CleanRequest, HelpRequest, VersionRequest, UsageError>;

// defaultJobs is what --jobs is when not given.
Command parseCommandLine(int argc, const char* const* argv, int defaultJobs);

extern const char kUsage[];

}  // namespace cli
