// Reading a report back: its lines, and the paths they hold.
#pragma once

#include <nlohmann/json.hpp>

#include <cerrno>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>

namespace cli {

// Calls take(line, offset) with each whole line of the file open at fd, from the line that
// starts at from on; offset is where the line starts.
template <typename Take> void forEachLine(int fd, Take take, off_t from = 0) {
    std::string pending;
    std::string buffer(1 << 16, '\0');
    for (off_t offset = from;;) {
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        const off_t pendingAt = offset - static_cast<off_t>(pending.size());
        offset += got;
        pending.append(buffer, 0, static_cast<std::size_t>(got));
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
            take(std::string_view(pending).substr(start, end - start), pendingAt + static_cast<off_t>(start));
        pending.erase(0, start);
    }
}

// base64 (RFC 4648) back to bytes; empty if it isn't base64.
std::string fromBase64(const std::string& text);

// A path of a line, as its exact bytes: from KEY_base64 where the line has it.
std::string pathOf(const nlohmann::ordered_json& object, const std::string& key);

}  // namespace cli
