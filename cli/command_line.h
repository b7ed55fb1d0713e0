// Arguments of lorvane-clean.
#pragma once

#include "clean/folder_run.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lorvane::cli {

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
    bool partFromSlurm = false;  // --part slurm: the part this task of a Slurm job array is
    std::vector<std::string> patterns;  // --match, in the order given; none for the default
    bool everyFile = false;             // --all
    bool quiet = false;
};
// --merge-reports OUT PART_REPORT...: one report of the whole from the reports of its parts.
struct MergeRequest {
    std::string out;
    std::vector<std::string> parts;
    std::optional<std::string> checksumsPath;
};
struct HelpRequest {};
struct VersionRequest {};
struct UsageError {
    std::string message;
};

using Command = std::variant<CleanRequest, MergeRequest, HelpRequest, VersionRequest, UsageError>;

// defaultJobs is what --jobs is when not given. --part slurm reads the environment.
Command parseCommandLine(int argc, const char* const* argv, int defaultJobs);

// The most parts --part splits a tree into.
inline constexpr unsigned long kMaxParts = 1000000;

// "K/N": part K of N, counted from 0, N at most kMaxParts; nothing for any other text.
std::optional<lorvane::Part> parsePart(const std::string& text);

}  // namespace lorvane::cli
