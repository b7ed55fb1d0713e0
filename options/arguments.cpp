/*
 * Walks the argument list one step per call. next() sorts an argument into operand, long option or
 * bundle of letters; longOption and nextLetter look it up in the table and may take a second
 * argument as its value through withNextValue. at_ and letters_ keep the position between calls,
 * and a bundle is used up before another argument is read. fail() moves both to the end, so calls
 * after a fault return nothing too.
 */
#include "arguments.h"

#include "texts/usage.h"

#include <utility>

namespace lorvane::options {

std::optional<Given> Arguments::next() {
    if (!letters_.empty()) return nextLetter();
    if (at_ >= argc_) return std::nullopt;
    const std::string argument = argv_[at_++];
    if (syntax_ == Syntax::Settings) {
        if (argument.size() < 3 || argument.compare(0, 2, "--") != 0)
            return fail(texts::unexpectedArgument(argument));
        return longOption(argument.substr(2));
    }
    // A lone "-" is too short to be an option and counts as an operand.
    if (optionsEnded_ || argument.size() < 2 || argument[0] != '-') return Given{nullptr, argument, std::nullopt};
    if (argument == "--") {
        optionsEnded_ = true;
        return next();
    }
    if (argument[1] == '-') return longOption(argument.substr(2));
    letters_ = argument.substr(1);
    return nextLetter();
}

std::optional<Given> Arguments::longOption(const std::string& text) {
    const auto equals = text.find('=');
    const bool valueWritten = equals != std::string::npos;
    // Without "=", equals is npos and substr(0, npos) gives the whole text.
    const std::string written = "--" + text.substr(0, equals);
    const Option* option = find(text.substr(0, equals));
    // A flag given a value is handed on as a name not in the table, with its value kept.
    if (syntax_ == Syntax::Settings && option && !option->takesValue && valueWritten) option = nullptr;
    if (!option && syntax_ == Syntax::WithOperands) return fail(texts::unknownOption(written));
    const bool takesValue = !option || option->takesValue;
    if (!valueWritten) return takesValue ? withNextValue(option, written) : Given{option, written, std::nullopt};
    if (!takesValue) return fail(texts::takesNoValue(written));
    return Given{option, written, text.substr(equals + 1)};
}

// The first of letters_: a flag, or an option that takes the rest as its value.
std::optional<Given> Arguments::nextLetter() {
    const char letter = letters_.front();
    letters_.erase(0, 1);
    const std::string written = std::string("-") + letter;
    const Option* option = find(letter);
    if (!option) return fail(texts::unknownOption(written));
    if (!option->takesValue) return Given{option, written, std::nullopt};
    // For "-rj4", the flag r leaves "j4"; j then takes "4", and the exchange empties letters_ so
    // that the next call moves on.
    if (!letters_.empty()) return Given{option, written, std::exchange(letters_, {})};
    return withNextValue(option, written);
}

std::optional<Given> Arguments::withNextValue(const Option* option, const std::string& written) {
    // The next argument is the value whatever it looks like, even "--name".
    if (at_ < argc_) return Given{option, written, std::string(argv_[at_++])};
    if (syntax_ == Syntax::Settings) return fail(texts::needsAValue(written));
    return Given{option, written, std::nullopt};
}

const Option* Arguments::find(const std::string& name) const {
    for (const Option* option : table_)
        if (name == option->name) return option;
    return nullptr;
}

const Option* Arguments::find(char letter) const {
    for (const Option* option : table_)
        if (option->letter != '\0' && option->letter == letter) return option;
    return nullptr;
}

std::optional<Given> Arguments::fail(std::string why) {
    failure_ = std::move(why);
    at_ = argc_;
    letters_.clear();
    return std::nullopt;
}

}  // namespace lorvane::options
