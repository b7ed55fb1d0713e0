// Arguments of lorvane-clean.
#pragma once

#include <string>
#include <variant>

namespace cli {

struct CleanRequest {
    std::string source;
    std::string dest;
};
struct HelpRequest {};
struct UsageError {
    std::string message;
};

using Command = std::variant<CleanRequest, HelpRequest, UsageError>;

Command parseCommandLine(int argc, const char* const* argv);

extern const char kUsage[];

}  // namespace cli
