#include "command_line.h"

#include <cstdlib>
#include <optional>
#include <vector>

namespace cli {
namespace {

constexpr int kMaxJobs = 1024;

std::optional<int> parseJobs(const std::string& text) {
    char* end = nullptr;
    const long jobs = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || jobs < 1 || jobs > kMaxJobs) return std::nullopt;
    return static_cast<int>(jobs);
}

}  // namespace

const char kUsage[] =
    "Usage: lorvane-clean [--jobs N] SOURCE DEST\n"
    "Writes a cleaned copy of every *.ima file of the folder SOURCE into the folder DEST.\n"
    "  -j, --jobs N  clean N files at a time (default: the number of processors)\n"
    "  -h, --help    show this text\n"
    "      --version show the version\n"
    "Exit status: 0 all files saved, 1 some not saved, 2 usage error, 130 Ctrl-C, 143 SIGTERM.\n";

Command parseCommandLine(int argc, const char* const* argv, int defaultJobs) {
    std::vector<std::string> folders;
    std::optional<int> jobs = defaultJobs;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            folders.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            return HelpRequest{};
        } else if (arg == "--version") {
            return VersionRequest{};
        } else if (arg == "--jobs" || arg == "-j") {
            if (++i == argc) return UsageError{arg + " needs a number"};
            jobs = parseJobs(argv[i]);
        } else if (arg.rfind("--jobs=", 0) == 0) {
            jobs = parseJobs(arg.substr(7));
        } else {
            return UsageError{"unknown option: " + arg};
        }
        if (!jobs) return UsageError{"--jobs takes a number from 1 to " + std::to_string(kMaxJobs)};
    }
    if (folders.size() != 2) return UsageError{"expected two folders, SOURCE and DEST"};
    if (folders[0].empty() || folders[1].empty()) return UsageError{"a folder name is empty"};
    return CleanRequest{folders[0], folders[1], *jobs};
}

}  // namespace cli
