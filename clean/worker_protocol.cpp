#include "worker_protocol.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/socket.h>

namespace lorvane::worker {
namespace {

constexpr std::uint32_t kMaxPathLength = 1u << 20;

bool sendAll(int fd, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL);  // a dead peer is no signal
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool receiveAll(int fd, void* data, std::size_t size) {
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t received = ::recv(fd, bytes, size, 0);
        if (received < 0 && errno == EINTR) continue;
        if (received <= 0) return false;
        bytes += received;
        size -= static_cast<std::size_t>(received);
    }
    return true;
}

std::string encode(const std::string& text) {
    const auto length = static_cast<std::uint32_t>(text.size());
    std::string encoded(sizeof length, '\0');
    std::memcpy(encoded.data(), &length, sizeof length);
    return encoded + text;
}

std::optional<std::string> receiveString(int fd) {
    std::uint32_t length = 0;
    if (!receiveAll(fd, &length, sizeof length) || length > kMaxPathLength) return std::nullopt;
    std::string text(length, '\0');
    if (!receiveAll(fd, text.data(), length)) return std::nullopt;
    return text;
}

}  // namespace

bool sendRequest(int fd, const Request& request) {
    const std::string message = encode(request.sourcePath) + encode(request.outputPath);
    return sendAll(fd, message.data(), message.size());
}

std::optional<Request> receiveRequest(int fd) {
    auto source = receiveString(fd);
    if (!source) return std::nullopt;
    auto output = receiveString(fd);
    if (!output) return std::nullopt;
    return Request{std::move(*source), std::move(*output)};
}

bool sendReply(int fd, bool written) {
    const char reply = written ? 1 : 0;
    return sendAll(fd, &reply, 1);
}

std::optional<bool> receiveReply(int fd) {
    char reply = 0;
    if (!receiveAll(fd, &reply, 1)) return std::nullopt;
    return reply == 1;
}

}  // namespace lorvane::worker
