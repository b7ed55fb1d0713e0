// Reading a report back: its lines, and the paths they hold.
#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>

namespace lorvane::cli {

// The longest line a report is read with: far longer than any the program writes.
inline constexpr std::size_t kLongestReportLine = std::size_t{1} << 20;

// A line past kLongestReportLine, starting at byte at, where a report's reading stopped.
struct OverlongLine {
    off_t at;
};

// Calls take(line, offset) with each whole line of the file open at fd, from the line that
// starts at from on; offset is where the line starts. Stops at a line longer than
// kLongestReportLine, and tells where it starts; each byte is looked at once.
template <typename Take> std::optional<OverlongLine> forEachLine(int fd, Take take, off_t from = 0) {
    std::string pending;
    std::size_t searched = 0;  // the bytes of pending known to hold no line end
    std::string buffer(1 << 16, '\0');
    for (off_t offset = from;;) {
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        const off_t pendingAt = offset - static_cast<off_t>(pending.size());
        offset += got;
        pending.append(buffer, 0, static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', std::max(start, searched))) != std::string::npos; start = end + 1)
            take(std::string_view(pending).substr(start, end - start), pendingAt + static_cast<off_t>(start));
        pending.erase(0, start);
        searched = pending.size();
        if (pending.size() > kLongestReportLine) return OverlongLine{pendingAt + static_cast<off_t>(start)};
    }
}

// base64 (RFC 4648) back to bytes; empty if it isn't base64.
std::string fromBase64(const std::string& text);

// The object under key of a line that starts {"key": (a run line: "run"; a totals line:
// "totals"); nothing for a line that starts otherwise, null where that is not an object.
std::optional<nlohmann::ordered_json> objectOfLine(std::string_view line, std::string_view key);

// A path of a line, as its exact bytes: from KEY_base64 where the line has it.
std::string pathOf(const nlohmann::ordered_json& object, const std::string& key);

}  // namespace lorvane::cli
