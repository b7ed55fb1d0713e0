// The walk over a program's arguments: its options, found in its table, and what else it takes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace lorvane::options {

// An option: "--name", and "-letter" where it has one. A value it takes is written
// "--name=VALUE" or "--name VALUE" (and "-lVALUE" or "-l VALUE").
struct Option {
    const char* name;
    char letter;  // '\0': none
    bool takesValue;
};

// How a program reads what its table doesn't name.
enum class Syntax {
    // Letters alone or bundled ("-rn", "-rj4"); any other argument, and each after "--", is an
    // operand. An option not in the table, or given a value it doesn't take, is refused; one
    // whose value the arguments end before is given none.
    WithOperands,
    // Only "--name" and "--name VALUE" or "--name=VALUE"; any other argument is refused. The
    // table's flags are written alone; every other option takes a value, and needs it. One
    // not in the table is handed on, to be told unknown where its name is looked up.
    Settings,
};

// One argument, or two when the second is the first's value.
struct Given {
    const Option* option;  // none for an operand, or (Settings) for a name not in the table
    std::string written;   // "--name" or "-l" as written; an operand itself
    std::optional<std::string> value;  // none for a flag, or when the arguments ended before it
};

class Arguments {
public:
    // argv[1] to argv[argc - 1] read by table, an array of Option or of a type made from it
    // (the one Given::option then points to), which must outlive the walk.
    template <typename Entry, std::size_t N>
    Arguments(int argc, const char* const* argv, const Entry (&table)[N], Syntax syntax)
        : argc_(argc), argv_(argv), syntax_(syntax) {
        for (const Option& option : table) table_.push_back(&option);
    }

    // The next argument; none after the last, or at a fault, which failure() then tells.
    std::optional<Given> next();
    // The fault the walk stopped at, as the program says it; empty when there was none.
    const std::string& failure() const { return failure_; }

private:
    std::optional<Given> longOption(const std::string& text);  // text: what follows "--"
    std::optional<Given> nextLetter();
    std::optional<Given> withNextValue(const Option* option, const std::string& written);
    const Option* find(const std::string& name) const;
    const Option* find(char letter) const;
    std::optional<Given> fail(std::string why);

    int argc_;
    const char* const* argv_;
    Syntax syntax_;
    std::vector<const Option*> table_;
    int at_ = 1;                   // the next argument to read
    bool optionsEnded_ = false;    // after "--"
    std::string letters_;          // of a bundle, not yet read
    std::string failure_;
};

}  // namespace lorvane::options
