#include "worker_protocol.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace lorvane::worker {
namespace {

using Length = std::uint32_t;
constexpr Length kMaxMessageLength = 1u << 21;
constexpr std::size_t kUsualMessageLength = 8192;  // read at once; longer ones take more reads
constexpr std::size_t kReadChunk = 4096;           // of replies, which may come several at once

// A message's fields, written in order.
class MessageWriter {
public:
    MessageWriter() : bytes_(sizeof(Length), '\0') {}

    template <typename Number>
    MessageWriter& number(Number value) {
        bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
        return *this;
    }
    MessageWriter& string(const std::string& text) {
        number(static_cast<Length>(text.size()));
        bytes_ += text;
        return *this;
    }

    // Sends the message, with passedFd riding on it unless negative.
    bool send(int fd, int passedFd = -1) {
        if (bytes_.size() > kMaxMessageLength) return false;
        const auto length = static_cast<Length>(bytes_.size() - sizeof(Length));
        std::memcpy(bytes_.data(), &length, sizeof length);
        iovec data{bytes_.data(), bytes_.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        if (passedFd >= 0) {
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            cmsghdr* rights = CMSG_FIRSTHDR(&message);
            rights->cmsg_level = SOL_SOCKET;
            rights->cmsg_type = SCM_RIGHTS;
            rights->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(rights), &passedFd, sizeof(int));
        }
        for (;;) {  // a dead peer is no signal
            const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) continue;
            if (sent <= 0) return false;
            if (static_cast<std::size_t>(sent) == data.iov_len) return true;
            data.iov_base = static_cast<char*>(data.iov_base) + sent;  // the descriptor went with the first part
            data.iov_len -= static_cast<std::size_t>(sent);
            message.msg_control = nullptr;
            message.msg_controllen = 0;
        }
    }

private:
    std::string bytes_;
};

// A message's fields, read in order from its bytes; any read past its end fails.
class Fields {
public:
    Fields(const char* data, std::size_t size) : data_(data), size_(size) {}

    template <typename Number>
    bool number(Number& value) {
        if (size_ - at_ < sizeof value) return false;
        std::memcpy(&value, data_ + at_, sizeof value);
        at_ += sizeof value;
        return true;
    }
    bool string(std::string& text) {
        Length length = 0;
        if (!number(length) || size_ - at_ < length) return false;
        text.assign(data_ + at_, length);
        at_ += length;
        return true;
    }

private:
    const char* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

Length declaredLength(const std::string& bytes) {
    Length length = 0;
    std::memcpy(&length, bytes.data(), sizeof length);
    return length;
}

// Receives into bytes, from received on; passedFd gets a descriptor that rode on them, if it
// is the first one.
ssize_t receiveSome(int fd, std::string& bytes, std::size_t received, int& passedFd) {
    iovec data{bytes.data() + received, bytes.size() - received};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    const cmsghdr* rights = got > 0 ? CMSG_FIRSTHDR(&message) : nullptr;
    if (rights && rights->cmsg_level == SOL_SOCKET && rights->cmsg_type == SCM_RIGHTS &&
        rights->cmsg_len == CMSG_LEN(sizeof(int))) {
        int passed = -1;
        std::memcpy(&passed, CMSG_DATA(rights), sizeof(int));
        if (passedFd < 0)
            passedFd = passed;
        else
            ::close(passed);  // only the first part of a message carries one
    }
    return got;
}

// Receives one request, the descriptor riding on it into passedFd (or -1). Each request
// carries one, so a read ends with it: none reaches into the next request.
bool receiveRequestBytes(int fd, std::string& bytes, int& passedFd) {
    passedFd = -1;
    bytes.resize(kUsualMessageLength);
    std::size_t received = 0;
    while (received < sizeof(Length) || received < sizeof(Length) + declaredLength(bytes)) {
        if (received >= sizeof(Length)) {
            if (declaredLength(bytes) > kMaxMessageLength) return false;
            bytes.resize(sizeof(Length) + declaredLength(bytes));
        }
        const ssize_t got = receiveSome(fd, bytes, received, passedFd);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        received += static_cast<std::size_t>(got);
    }
    return received == sizeof(Length) + declaredLength(bytes);
}

bool parseReply(Fields fields, FileResult& result) {
    std::uint8_t saved = 0, reason = 0, hasWhere = 0;
    TagNumber where{};
    if (!fields.number(saved) || !fields.number(reason) || !fields.number(hasWhere) || !fields.number(where) ||
        !fields.number(result.removed) || !fields.string(result.transferSyntaxUid) ||
        reason > static_cast<std::uint8_t>(kLastNotSavedReason))
        return false;
    result.outcome = saved ? CleanOutcome::Saved : CleanOutcome::NotSaved;
    result.reason = static_cast<NotSavedReason>(reason);
    result.where = hasWhere ? std::optional<TagNumber>(where) : std::nullopt;
    return true;
}

}  // namespace

bool sendRequest(int fd, const Request& request) {
    MessageWriter message;
    message.string(request.copyPath).number(static_cast<std::uint8_t>(request.mode));
    return message.send(fd, request.sourceFd);
}

std::optional<Request> receiveRequest(int fd) {
    std::string bytes;
    Request request{-1, {}};
    std::uint8_t mode = 0;
    if (receiveRequestBytes(fd, bytes, request.sourceFd) && request.sourceFd >= 0) {
        Fields fields(bytes.data() + sizeof(Length), bytes.size() - sizeof(Length));
        if (fields.string(request.copyPath) && fields.number(mode) &&
            mode <= static_cast<std::uint8_t>(kLastCopyMode)) {
            request.mode = static_cast<CopyMode>(mode);
            return request;
        }
    }
    if (request.sourceFd >= 0) ::close(request.sourceFd);
    return std::nullopt;
}

bool sendReply(int fd, const FileResult& result) {
    MessageWriter message;
    message.number(static_cast<std::uint8_t>(result.outcome == CleanOutcome::Saved))
        .number(static_cast<std::uint8_t>(result.reason))
        .number(static_cast<std::uint8_t>(result.where.has_value()))
        .number(result.where.value_or(TagNumber{0, 0}))
        .number(result.removed)
        .string(result.transferSyntaxUid);
    return message.send(fd);
}

ReplyReader::Status ReplyReader::next(int fd, FileResult& result) {
    for (;;) {
        if (bytes_.size() >= sizeof(Length)) {
            const Length length = declaredLength(bytes_);
            if (length > kMaxMessageLength) return Status::Gone;
            const std::size_t whole = sizeof(Length) + length;
            if (bytes_.size() >= whole) {
                const bool parsed = parseReply(Fields(bytes_.data() + sizeof(Length), length), result);
                bytes_.erase(0, whole);
                return parsed ? Status::Reply : Status::Gone;
            }
        }
        char chunk[kReadChunk];
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got > 0) {
            bytes_.append(chunk, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? Status::NoneYet : Status::Gone;
    }
}

}  // namespace lorvane::worker
