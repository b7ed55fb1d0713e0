/*
 * Copies a byte range by asking the kernel first and, where it can't, by pread and write through a
 * buffer of at most 256 KiB. Offset, remaining length and the target's file position advance
 * together, so the buffer can take over midway, right where the kernel stopped.
 */
#include "file_range_copy.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <vector>

namespace lorvane {
namespace {

constexpr std::size_t kBufferBytes = 1 << 18;

// Errors for which copy_file_range can't copy between these two files, but a buffer can.
bool kernelCopyUnsupported(int error) {
    return error == EXDEV || error == EINVAL || error == EOPNOTSUPP || error == ENOSYS;
}

bool writeAll(int to, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(to, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool copyThroughBuffer(int from, off_t offset, int to, std::uint64_t length) {
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(length, kBufferBytes)));
    while (length > 0) {
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(length, buffer.size()));
        const ssize_t got = ::pread(from, buffer.data(), wanted, offset);
        if (got < 0 && errno == EINTR) continue;
        // A read of 0 bytes means the source ends before the range does, which counts as failure;
        // what was written until then stays in the target.
        if (got <= 0 || !writeAll(to, buffer.data(), static_cast<std::size_t>(got))) return false;
        offset += got;
        length -= static_cast<std::uint64_t>(got);
    }
    return true;
}

}  // namespace

bool copyFileRange(int from, off_t offset, int to, std::uint64_t length) {
    while (length > 0) {
        // The kernel advances offset through the pointer, and the null pointer makes it use and
        // advance the target's own position, so only length is left to count down.
        const ssize_t copied = ::copy_file_range(from, &offset, to, nullptr, length, 0);
        if (copied > 0) {
            length -= static_cast<std::uint64_t>(copied);
            continue;
        }
        if (copied < 0 && errno == EINTR) continue;
        if (copied < 0 && kernelCopyUnsupported(errno)) return copyThroughBuffer(from, offset, to, length);
        return false;  // the source ends early, or a real write error
    }
    return true;
}

}  // namespace lorvane
