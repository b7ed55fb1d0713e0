/*
 * Words the findings of comparing and joining the reports of a run split into parts. Each function
 * joins its arguments with fixed text and returns a new string; nothing is printed or kept between
 * calls, so they can be called in any order. Sentences nest: the result of otherFolder,
 * otherPartCount or otherOption is passed to notSameWhole as its difference.
 */
#include "merge_messages.h"

namespace lorvane::texts {
namespace {

// "part <index> of <count>"
std::string partOf(unsigned index, unsigned count) {
    // Both numbers are printed as given, with no shift between counting from 0 and from 1:
    // partOf(2, 3) gives "part 2 of 3".
    return "part " + std::to_string(index) + " of " + std::to_string(count);
}

}  // namespace

std::string notAPartReport(const std::string& report) { return report + " is not the report of a run with --part"; }

std::string notSameWhole(const std::string& report, const std::string& reference, const std::string& difference) {
    // With the difference from otherPartCount(4, 3) the sentence ends "it is one of 4 parts, not
    // of 3".
    return report + " is not a part of the same whole as " + reference + ": " + difference;
}

std::string otherFolder(bool source, const std::string& path, const std::string& expected) {
    // The first literal is made a std::string because two character pointers can't be added.
    return std::string("its ") + (source ? "SOURCE" : "DEST") + " is " + path + ", not " + expected;
}

std::string otherPartCount(unsigned count, unsigned expected) {
    return "it is one of " + std::to_string(count) + " parts, not of " + std::to_string(expected);
}

std::string otherOption(const std::string& option, const std::string& value, const std::string& expected) {
    return "its option " + option + " is " + value + ", not " + expected;
}

std::string samePart(const std::string& a, const std::string& b, unsigned index, unsigned count) {
    return a + " and " + b + " are both " + partOf(index, count);
}

std::string partMissing(unsigned index, unsigned count) { return partOf(index, count) + ": no report"; }

std::string partUnfinished(unsigned index, unsigned count, const std::string& report) {
    return partOf(index, count) + " did not finish: " + report;
}

std::string notARecord(const std::string& report, long long at) {
    return report + ": the line at byte " + std::to_string(at) + " is not a file's record";
}

std::string recordOfOtherPart(const std::string& report, const std::string& source, unsigned part,
                              unsigned expected) {
    return report + ": " + source + " is in part " + std::to_string(part) + ", not in part " + std::to_string(expected);
}

std::string isAPartReport(const std::string& file) { return file + " is the report of a part"; }

std::string wholeOfParts(std::size_t parts, const std::string& summary) {
    return "the whole of " + std::to_string(parts) + " parts: " + summary;
}

}  // namespace lorvane::texts
