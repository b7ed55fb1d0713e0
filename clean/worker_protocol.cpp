#include "worker_protocol.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace lorvane::worker {
namespace {

constexpr std::uint32_t kMaxStringLength = 1u << 20;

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

// One byte with room for a descriptor beside it.
struct DescriptorMessage {
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr header{};

    DescriptorMessage() {
        header.msg_iov = &data;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
    }
    DescriptorMessage(const DescriptorMessage&) = delete;
    DescriptorMessage& operator=(const DescriptorMessage&) = delete;
};

bool sendDescriptor(int fd, int passed) {
    DescriptorMessage message;
    cmsghdr* rights = CMSG_FIRSTHDR(&message.header);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(rights), &passed, sizeof(int));
    ssize_t sent;
    while ((sent = ::sendmsg(fd, &message.header, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return sent == 1;
}

std::optional<int> receiveDescriptor(int fd) {
    DescriptorMessage message;
    ssize_t received;
    while ((received = ::recvmsg(fd, &message.header, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    const cmsghdr* rights = received == 1 ? CMSG_FIRSTHDR(&message.header) : nullptr;
    if (!rights || rights->cmsg_level != SOL_SOCKET || rights->cmsg_type != SCM_RIGHTS ||
        rights->cmsg_len != CMSG_LEN(sizeof(int)))
        return std::nullopt;
    int passed = -1;
    std::memcpy(&passed, CMSG_DATA(rights), sizeof(int));
    return passed;
}

template <typename Number>
void append(std::string& message, Number value) {
    message.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void appendString(std::string& message, const std::string& text) {
    append(message, static_cast<std::uint32_t>(text.size()));
    message += text;
}

template <typename Number>
bool receiveNumber(int fd, Number& value) {
    return receiveAll(fd, &value, sizeof value);
}

std::optional<std::string> receiveString(int fd) {
    std::uint32_t length = 0;
    if (!receiveNumber(fd, length) || length > kMaxStringLength) return std::nullopt;
    std::string text(length, '\0');
    if (!receiveAll(fd, text.data(), length)) return std::nullopt;
    return text;
}

}  // namespace

bool sendRequest(int fd, const Request& request) {
    std::string message;
    appendString(message, request.outputPath);
    return sendDescriptor(fd, request.sourceFd) && sendAll(fd, message.data(), message.size());
}

std::optional<Request> receiveRequest(int fd) {
    const auto source = receiveDescriptor(fd);
    if (!source) return std::nullopt;
    auto output = receiveString(fd);
    if (!output) {
        ::close(*source);
        return std::nullopt;
    }
    return Request{*source, std::move(*output)};
}

bool sendReply(int fd, const FileResult& result) {
    std::string message;
    append(message, static_cast<std::uint8_t>(result.outcome == CleanOutcome::Saved));
    append(message, static_cast<std::uint8_t>(result.reason));
    append(message, static_cast<std::uint8_t>(result.where.has_value()));
    append(message, result.where.value_or(TagNumber{0, 0}));
    append(message, result.removed);
    appendString(message, result.transferSyntaxUid);
    return sendAll(fd, message.data(), message.size());
}

std::optional<FileResult> receiveReply(int fd) {
    std::uint8_t saved = 0, reason = 0, hasWhere = 0;
    TagNumber where{};
    FileResult result;
    if (!receiveNumber(fd, saved) || !receiveNumber(fd, reason) || !receiveNumber(fd, hasWhere) ||
        !receiveNumber(fd, where) || !receiveNumber(fd, result.removed))
        return std::nullopt;
    auto transferSyntax = receiveString(fd);
    if (!transferSyntax) return std::nullopt;
    if (reason > static_cast<std::uint8_t>(kLastNotSavedReason)) return std::nullopt;
    result.outcome = saved ? CleanOutcome::Saved : CleanOutcome::NotSaved;
    result.reason = static_cast<NotSavedReason>(reason);
    if (hasWhere) result.where = where;
    result.transferSyntaxUid = std::move(*transferSyntax);
    return result;
}

}  // namespace lorvane::worker
