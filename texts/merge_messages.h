// What lorvane-clean --merge-reports tells of the parts' reports, each after "lorvane-clean: ".
#pragma once

#include <string>

namespace lorvane::texts {

// "<report> is not the report of a run with --part"
std::string notAPartReport(const std::string& report);
// "<report> is not a part of the same whole as <reference>: <difference>", the difference one
// of the four below.
std::string notSameWhole(const std::string& report, const std::string& reference, const std::string& difference);
// "its SOURCE is <path>, not <expected>", or DEST.
std::string otherFolder(bool source, const std::string& path, const std::string& expected);
// "it is one of <count> parts, not of <expected>"
std::string otherPartCount(unsigned count, unsigned expected);
// "its option <option> is <value>, not <expected>"
std::string otherOption(const std::string& option, const std::string& value, const std::string& expected);
// "<a> and <b> are both part <index> of <count>"
std::string samePart(const std::string& a, const std::string& b, unsigned index, unsigned count);
// "part <index> of <count>: no report"
std::string partMissing(unsigned index, unsigned count);
// "part <index> of <count> did not finish: <report>"
std::string partUnfinished(unsigned index, unsigned count, const std::string& report);
// "<report>: the line at byte <at> is not a file's record"
std::string notARecord(const std::string& report, long long at);
// "<report>: <source> is in part <part>, not in part <expected>"
std::string recordOfOtherPart(const std::string& report, const std::string& source, unsigned part,
                              unsigned expected);
// "<file> is the report of a part", file as fileAt names it.
std::string isAPartReport(const std::string& file);
// "the whole of <parts> parts: <summary>", summary as runSummary tells it.
std::string wholeOfParts(std::size_t parts, const std::string& summary);

}  // namespace lorvane::texts
