/*
 * Fills the variable parts of the usage errors both programs share and those of lorvane-clean
 * alone; the program's name and the line break are left to the caller.
 */
#include "usage.h"

namespace lorvane::texts {

// The upper limit comes from the caller, while the lower one, 1, is fixed in the words.
std::string jobsTakes(int most) { return "--jobs takes a number from 1 to " + std::to_string(most); }

std::string partSlurm(const std::string& why) { return "--part slurm: " + why; }

std::string mergeReportsTakesNo(const std::string& option) { return "--merge-reports takes no " + option; }

std::string fileOfItsOwn(const std::string& option) {
    // %k is meant to reach the user as it stands; the text is joined, not formatted, so it needs
    // no escaping.
    return "each task needs a file of its own: put %k, its part, in " + option + "'s name";
}

std::string notAWholeNumber(const std::string& variable, const std::string& text) {
    return variable + "=" + text + " is not a whole number within 64 bits";
}

std::string notOneRange(const std::string& values) {
    return "the job array's indices are not one range (" + values + "): give --part K/N";
}

std::string tooManyTasks(unsigned long most) { return "the job array has more than " + std::to_string(most) + " tasks"; }

std::string unknownOption(const std::string& option) { return "unknown option: " + option; }

std::string takesNoValue(const std::string& option) { return option + " takes no value"; }

std::string needsAValue(const std::string& option) { return option + " needs a value"; }

std::string unexpectedArgument(const std::string& argument) { return "unexpected argument: " + argument; }

}  // namespace lorvane::texts
