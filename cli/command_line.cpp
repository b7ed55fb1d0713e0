#include "command_line.h"

#include <cstdlib>
#include <vector>

namespace cli {
namespace {

constexpr int kMaxJobs = 1024;
constexpr unsigned long kMaxParts = 1000000;

std::optional<unsigned long> parseNumber(const std::string& text, unsigned long least, unsigned long most) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
    char* end = nullptr;
    const unsigned long number = std::strtoul(text.c_str(), &end, 10);
    if (*end != '\0' || number < least || number > most) return std::nullopt;
    return number;
}

// "K/N": part K of N, counted from 0.
std::optional<lorvane::Part> parsePart(const std::string& text) {
    const auto slash = text.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const auto count = parseNumber(text.substr(slash + 1), 1, kMaxParts);
    const auto index = count ? parseNumber(text.substr(0, slash), 0, *count - 1) : std::nullopt;
    if (!index) return std::nullopt;
    return lorvane::Part{static_cast<unsigned>(*index), static_cast<unsigned>(*count)};
}

// Options and folders, read one argument at a time.
class Parser {
public:
    Parser(int argc, const char* const* argv, int defaultJobs) : argc_(argc), argv_(argv) {
        request_.jobs = defaultJobs;
    }

    Command parse() {
        for (i_ = 1; i_ < argc_; ++i_) {
            const std::string arg = argv_[i_];
            if (optionsEnded_ || arg.size() < 2 || arg[0] != '-') {
                folders_.push_back(arg);
                continue;
            }
            if (arg == "--help" || arg == "-h") return HelpRequest{};
            if (arg == "--version") return VersionRequest{};
            if (auto error = option(arg)) return *error;
        }
        if (request_.dryRun && request_.verify)
            return UsageError{"--verify reads back the copies written, and --dry-run writes none"};
        if (folders_.size() != 2) return UsageError{"expected two folders, SOURCE and DEST"};
        if (folders_[0].empty() || folders_[1].empty()) return UsageError{"a folder name is empty"};
        request_.source = folders_[0];
        request_.dest = folders_[1];
        return request_;
    }

private:
    std::optional<UsageError> option(const std::string& arg) {
        if (arg == "--") optionsEnded_ = true;
        else if (arg == "--recursive" || arg == "-r") request_.recursive = true;
        else if (arg == "--dry-run" || arg == "-n") request_.dryRun = true;
        else if (arg == "--verify") request_.verify = true;
        else if (const auto value = valueOf(arg, "--jobs", "-j")) return jobs(*value);
        else if (const auto value = valueOf(arg, "--part", nullptr)) return part(*value);
        else if (const auto value = valueOf(arg, "--report", nullptr)) return report(*value);
        else return UsageError{"unknown option: " + arg};
        return std::nullopt;
    }

    using Value = std::optional<std::string>;  // none when the arguments end before it

    // When arg is the option name (or shortName), its value: "--name=VALUE", or the next
    // argument. Nothing when arg is another option.
    std::optional<Value> valueOf(const std::string& arg, const char* name, const char* shortName) {
        const std::string prefix = std::string(name) + "=";
        if (arg.rfind(prefix, 0) == 0) return Value(arg.substr(prefix.size()));
        if (arg != name && (!shortName || arg != shortName)) return std::nullopt;
        if (i_ + 1 == argc_) return Value();
        return Value(argv_[++i_]);
    }

    std::optional<UsageError> jobs(const Value& value) {
        const auto jobs = value ? parseNumber(*value, 1, kMaxJobs) : std::nullopt;
        if (!jobs) return UsageError{"--jobs takes a number from 1 to " + std::to_string(kMaxJobs)};
        request_.jobs = static_cast<int>(*jobs);
        return std::nullopt;
    }

    std::optional<UsageError> part(const Value& value) {
        request_.part = value ? parsePart(*value) : std::nullopt;
        if (!request_.part) return UsageError{"--part takes K/N, a part K from 0 to N-1 of N parts"};
        return std::nullopt;
    }

    std::optional<UsageError> report(const Value& value) {
        if (!value || value->empty()) return UsageError{"--report takes a file name, or - for standard output"};
        request_.reportPath = *value;
        return std::nullopt;
    }

    int argc_;
    const char* const* argv_;
    int i_ = 1;
    bool optionsEnded_ = false;
    std::vector<std::string> folders_;
    CleanRequest request_;
};

}  // namespace

const char kUsage[] =
    "Usage: lorvane-clean [OPTION]... SOURCE DEST\n"
    "Writes a cleaned copy of every *.ima file of the folder SOURCE into the folder DEST.\n"
    "  -j, --jobs N       clean N files at a time (default: the number of processors)\n"
    "  -r, --recursive    also the folders below SOURCE, mirrored below DEST\n"
    "      --report FILE  write a JSON line per file and one of totals to FILE (- for standard output)\n"
    "  -n, --dry-run      read every file as a run would, write nothing, tell what a run would do\n"
    "      --verify       read each copy back and compare it with its source before it is kept\n"
    "      --part K/N     clean only part K (0 to N-1) of N parts of the files, split by path\n"
    "  -h, --help         show this text\n"
    "      --version      show the version\n"
    "Exit status: 0 all files saved, 1 some not saved, 2 usage error, 130 Ctrl-C, 143 SIGTERM.\n";

Command parseCommandLine(int argc, const char* const* argv, int defaultJobs) {
    return Parser(argc, argv, defaultJobs).parse();
}

}  // namespace cli
