/*
 * Turns the program's arguments into one Command: a request to clean or to merge, help, the
 * version, or a usage error. The parser walks the arguments once and, for an option, calls the
 * member function its table row names, which records the value or ends the parse with a command of
 * its own. Checks that involve several options wait until the arguments are all read, so the order
 * they were given in does not matter there. The part's number goes into the file names last, when
 * both the part and the paths are settled.
 */
#include "command_line.h"

#include "slurm_array.h"

#include "options/arguments.h"
#include "options/number.h"
#include "texts/usage.h"

#include <vector>

namespace lorvane::cli {
namespace {

constexpr int kMaxJobs = 1024;

// name with each "%k" replaced by index.
std::string withPartIndex(std::string name, unsigned index) {
    const std::string text = std::to_string(index);
    // The search goes on after the inserted digits: "r%k-%k" with index 12 becomes "r12-12".
    for (std::size_t at = 0; (at = name.find("%k", at)) != std::string::npos; at += text.size())
        name.replace(at, 2, text);
    return name;
}

// Options and folders, read one argument at a time: long options as "--name VALUE" or
// "--name=VALUE", short ones alone or bundled ("-rn", "-rj4", "-j 4").
class Parser {
public:
    Parser(int argc, const char* const* argv, int defaultJobs) : argc_(argc), argv_(argv) {
        request_.jobs = defaultJobs;
    }

    Command parse() {
        // The first option to end the parse wins: "--jobs 0 --help" is a usage error, "--help
        // --jobs 0" is a request for help.
        if (auto stop = readArguments()) return *stop;
        // A merge leaves here, before the checks meant for cleaning: its operands are reports, and
        // there may be more or fewer than two.
        if (merge_) return mergeRequest();
        if (request_.everyFile && !request_.patterns.empty())
            return UsageError{texts::kAllAndMatch};
        if (request_.dryRun && request_.verify)
            return UsageError{texts::kVerifyAndDryRun};
        if (auto conflict = conflictingOptions()) return *conflict;
        if (folders_.size() != 2) return UsageError{texts::kTwoFolders};
        if (folders_[0].empty() || folders_[1].empty()) return UsageError{texts::kFolderNameEmpty};
        request_.source = folders_[0];
        request_.dest = folders_[1];
        // Works on the paths as finally given, so "--report r%k --part 3/8" names r3 just as the
        // other order does.
        if (auto unnamed = partFilesNamed()) return *unnamed;
        return request_;
    }

private:
    using Value = std::optional<std::string>;  // none when the arguments end before it
    // What an option does with its value (none for an option without one): nothing when
    // the parse goes on, else the command the parse ends with.
    using Apply = std::optional<Command> (Parser::*)(const Value&);

    // A row of the shared option table with its handler added; readArguments() casts rows back to
    // this type.
    struct Option : options::Option {
        Apply apply;
    };
    static const Option kOptions[];

    // Each option applied and each folder kept, in the order given: nothing when the parse
    // goes on, else the command it ends with.
    std::optional<Command> readArguments();

    std::optional<Command> help(const Value&) { return HelpRequest{}; }
    std::optional<Command> version(const Value&) { return VersionRequest{}; }
    // One handler for the plain flags: the member to set is a template argument, so a new flag
    // needs only a field and a table row.
    template <bool CleanRequest::*flag> std::optional<Command> set(const Value&) {
        request_.*flag = true;
        return std::nullopt;
    }

    std::optional<Command> jobs(const Value& value) {
        // A missing value and one out of range end in the same message; the upper bound also keeps
        // the cast to int in range.
        const auto jobs = value ? options::parseNumber(*value, 1, kMaxJobs) : std::nullopt;
        if (!jobs) return UsageError{texts::jobsTakes(kMaxJobs)};
        request_.jobs = static_cast<int>(*jobs);
        return std::nullopt;
    }

    std::optional<Command> part(const Value& value) {
        // Set anew at each --part, so the last one decides: after "--part slurm --part 2/4" it is
        // false. A missing value is unequal to "slurm" and is reported further down.
        request_.partFromSlurm = value == "slurm";
        if (request_.partFromSlurm) {
            auto part = slurmArrayPart(kMaxParts);
            if (auto* why = std::get_if<std::string>(&part)) return UsageError{texts::partSlurm(*why)};
            request_.part = std::get<lorvane::Part>(part);
            return std::nullopt;
        }
        request_.part = value ? parsePart(*value) : std::nullopt;
        if (!request_.part) return UsageError{texts::kPartTakes};
        return std::nullopt;
    }

    std::optional<Command> mergeReports(const Value& value) {
        if (!value || value->empty()) return UsageError{texts::kMergeReportsTakes};
        // The part reports and the checksum path may still follow on the command line, so
        // mergeRequest() fills them in.
        merge_ = MergeRequest{*value, {}, {}};
        return std::nullopt;
    }

    Command mergeRequest() {
        // Judged by the options as given, not by request_, where a --jobs equal to the default
        // would leave no trace.
        for (const Option* option : given_)
            if (option->apply != &Parser::mergeReports && option->apply != &Parser::checksums)
                return UsageError{texts::mergeReportsTakesNo(std::string("--") + option->name)};
        if (folders_.empty()) return UsageError{texts::kMergeReportsNeeds};
        merge_->parts = folders_;
        merge_->checksumsPath = request_.checksumsPath;
        return *merge_;
    }

    // With --part, "%k" in the names of the report and the checksum list stands for the part;
    // the tasks of a job array need it, or each would write over the others' file.
    std::optional<Command> partFilesNamed() {
        if (!request_.part) return std::nullopt;
        for (auto* path : {&request_.reportPath, &request_.checksumsPath}) {
            // An absent path or standard output has no name to put the part into.
            if (!*path || **path == "-") continue;
            // Asked only of array tasks; with "--part 2/4" a name without "%k" is taken as it is.
            if (request_.partFromSlurm && (*path)->find("%k") == std::string::npos)
                return UsageError{
                    texts::partSlurm(texts::fileOfItsOwn(path == &request_.reportPath ? "--report" : "--checksums"))};
            *path = withPartIndex(**path, request_.part->index);
        }
        return std::nullopt;
    }

    std::optional<Command> match(const Value& value) {
        if (!value || value->empty()) return UsageError{texts::kMatchTakes};
        request_.patterns.push_back(*value);
        return std::nullopt;
    }

    std::optional<Command> report(const Value& value) {
        if (!value || value->empty()) return UsageError{texts::kReportTakes};
        request_.reportPath = *value;
        return std::nullopt;
    }

    std::optional<Command> checksums(const Value& value) {
        // Unlike --report, this takes no "-", so checksumsPath, once set, names a file.
        if (!value || value->empty() || *value == "-") return UsageError{texts::kChecksumsTakes};
        request_.checksumsPath = *value;
        return std::nullopt;
    }

    std::optional<Command> conflictingOptions() const {
        // A run is continued from what its report tells, and a report sent to standard output
        // can't be read back.
        if (request_.continueRun && (!request_.reportPath || *request_.reportPath == "-"))
            return UsageError{texts::kContinueNeedsReport};
        if (request_.dryRun && request_.continueRun)
            return UsageError{texts::kContinueAndDryRun};
        if (request_.dryRun && request_.checksumsPath)
            return UsageError{texts::kChecksumsAndDryRun};
        return std::nullopt;
    }

    int argc_;
    const char* const* argv_;
    // Operands in the order given: source and destination, or the part reports of a merge.
    std::vector<std::string> folders_;
    // Points into kOptions, which is static, so the pointers stay good.
    std::vector<const Option*> given_;
    CleanRequest request_;
    // Being set is what makes parse() take the command line as a merge.
    std::optional<MergeRequest> merge_;
};

// Each row has the long name, the short one ('\0' for none), whether a value follows, and the
// handler.
const Parser::Option Parser::kOptions[] = {
    {{"help", 'h', false}, &Parser::help},
    {{"version", '\0', false}, &Parser::version},
    {{"recursive", 'r', false}, &Parser::set<&CleanRequest::recursive>},
    {{"dry-run", 'n', false}, &Parser::set<&CleanRequest::dryRun>},
    {{"verify", '\0', false}, &Parser::set<&CleanRequest::verify>},
    {{"jobs", 'j', true}, &Parser::jobs},
    {{"part", '\0', true}, &Parser::part},
    {{"report", '\0', true}, &Parser::report},
    {{"match", '\0', true}, &Parser::match},
    {{"all", '\0', false}, &Parser::set<&CleanRequest::everyFile>},
    {{"quiet", 'q', false}, &Parser::set<&CleanRequest::quiet>},
    {{"continue", '\0', false}, &Parser::set<&CleanRequest::continueRun>},
    {{"checksums", '\0', true}, &Parser::checksums},
    {{"merge-reports", '\0', true}, &Parser::mergeReports},
};

std::optional<Command> Parser::readArguments() {
    options::Arguments arguments(argc_, argv_, kOptions, options::Syntax::WithOperands);
    while (const auto given = arguments.next()) {
        if (!given->option) {
            folders_.push_back(given->written);
            continue;
        }
        const auto* option = static_cast<const Option*>(given->option);
        given_.push_back(option);
        if (auto stop = (this->*option->apply)(given->value)) return stop;
    }
    // The loop also ends when an argument can't be read; only failure() tells that from the end of
    // the arguments.
    if (!arguments.failure().empty()) return UsageError{arguments.failure()};
    return std::nullopt;
}

}  // namespace

std::optional<lorvane::Part> parsePart(const std::string& text) {
    const auto slash = text.find('/');
    if (slash == std::string::npos) return std::nullopt;
    // The count is read first because it bounds the index: "7/8" is the last part of 8, while
    // "8/8" and "0/0" are refused.
    const auto count = options::parseNumber(text.substr(slash + 1), 1, kMaxParts);
    const auto index = count ? options::parseNumber(text.substr(0, slash), 0, *count - 1) : std::nullopt;
    if (!index) return std::nullopt;
    return lorvane::Part{static_cast<unsigned>(*index), static_cast<unsigned>(*count)};
}

Command parseCommandLine(int argc, const char* const* argv, int defaultJobs) {
    return Parser(argc, argv, defaultJobs).parse();
}

}  // namespace lorvane::cli
