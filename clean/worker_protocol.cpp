/*
 * Carries requests and replies between the program and a worker over a socket, each as a 4-byte
 * length followed by its fields. MessageWriter gathers the fields and sends them in one go;
 * MessageReader first collects the whole message, then hands the fields out from a moving
 * position. Nothing in a message names its fields, so each send function and its receive function
 * must keep the same order and types. A request also carries the open source file as a descriptor,
 * while a reply must carry none.
 */
#include "worker_protocol.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace lorvane::worker {
namespace {

using Length = std::uint32_t;
// The sender counts the length field towards this limit and the receiver doesn't, so what send
// lets through is within what receive takes.
constexpr Length kMaxMessageLength = 1u << 21;
constexpr std::size_t kUsualMessageLength = 8192;  // read at once; longer ones take more reads

// A message's fields, written in order.
class MessageWriter {
public:
    // Leaves room for the length, which send fills in once all fields are there.
    MessageWriter() : bytes_(sizeof(Length), '\0') {}

    // Copies the value's bytes as they lie in memory, in the machine's own byte order, so both
    // ends must use the same type; a plain struct such as TagNumber works too.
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
        // The length leaves itself out: a request for the copy path "0.tmp" has 4 + 5 bytes of
        // string and 1 of mode, so it says 10 and 14 bytes are sent.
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
            // Without this, the rest of a message sent in parts would pass the descriptor a second
            // time.
            message.msg_control = nullptr;
            message.msg_controllen = 0;
        }
    }

private:
    std::string bytes_;
};

// A received message's fields, read in order; any read past its end fails.
class MessageReader {
public:
    // Receives one message; passedFd gets the descriptor that rode on it, or -1.
    bool receive(int fd, int& passedFd) {
        // Set before anything can fail, so the caller can tell by it whether there is a descriptor
        // to close, even when this returns false.
        passedFd = -1;
        bytes_.resize(kUsualMessageLength);
        std::size_t received = 0;
        // The length is looked at only once its 4 bytes are in; until then the first test alone
        // keeps the loop going.
        while (received < sizeof(Length) || received < sizeof(Length) + declaredLength()) {
            if (received >= sizeof(Length)) {
                // Checked before the resize, so a wild length can't make the program allocate that
                // much.
                if (declaredLength() > kMaxMessageLength) return false;
                // Sized to end where the message ends. For a declared 20000 bytes of which 8192
                // came with the first read, the buffer becomes 20004 and the next read asks for
                // the missing 11812.
                bytes_.resize(sizeof(Length) + declaredLength());
            }
            const ssize_t got = receiveSome(fd, received, passedFd);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            received += static_cast<std::size_t>(got);
        }
        // Messages alternate: nothing follows this one until it is answered.
        if (received != sizeof(Length) + declaredLength()) return false;
        at_ = sizeof(Length);
        return true;
    }

    template <typename Number>
    bool number(Number& value) {
        // at_ never passes the buffer's size, so this subtraction can't wrap around, whereas
        // adding a received length to at_ could.
        if (bytes_.size() - at_ < sizeof value) return false;
        std::memcpy(&value, bytes_.data() + at_, sizeof value);
        at_ += sizeof value;
        return true;
    }
    bool string(std::string& text) {
        Length length = 0;
        // number has already moved at_ past the length when the second test runs, so that test
        // compares the text with what lies behind it.
        if (!number(length) || bytes_.size() - at_ < length) return false;
        text.assign(bytes_, at_, length);
        at_ += length;
        return true;
    }

private:
    Length declaredLength() const {
        Length length = 0;
        std::memcpy(&length, bytes_.data(), sizeof length);
        return length;
    }

    ssize_t receiveSome(int fd, std::size_t received, int& passedFd) {
        // Appends after what has come so far. The caller's loop always leaves room here; with
        // none, a result of 0 would look like a closed socket.
        iovec data{bytes_.data() + received, bytes_.size() - received};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        // The flag makes a received descriptor close on exec from the start, so a program started
        // by another thread can't inherit it.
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

    std::string bytes_;
    std::size_t at_ = 0;
};

}  // namespace

bool sendRequest(int fd, const Request& request) {
    MessageWriter message;
    message.string(request.copyPath).number(static_cast<std::uint8_t>(request.mode));
    return message.send(fd, request.sourceFd);
}

// On success the caller owns sourceFd and has to close it; on failure it is closed here. The mode
// is checked against kLastCopyMode before the cast, so no value beyond the last mode gets through.
std::optional<Request> receiveRequest(int fd) {
    MessageReader message;
    Request request{-1, {}};
    std::uint8_t mode = 0;
    const bool received = message.receive(fd, request.sourceFd);
    if (received && request.sourceFd >= 0 && message.string(request.copyPath) && message.number(mode) &&
        mode <= static_cast<std::uint8_t>(kLastCopyMode)) {
        request.mode = static_cast<CopyMode>(mode);
        return request;
    }
    // The descriptor comes with the first part, so it may be open even though the rest of the
    // message failed.
    if (request.sourceFd >= 0) ::close(request.sourceFd);
    return std::nullopt;
}

// The tag is written even when there is none, as 0,0 with the flag before it at 0, so that the
// fields after it keep their places.
bool sendReply(int fd, const FileResult& result) {
    MessageWriter message;
    message.number(static_cast<std::uint8_t>(result.outcome == CleanOutcome::Saved))
        .number(static_cast<std::uint8_t>(result.reason))
        .number(static_cast<std::uint8_t>(result.where.has_value()))
        .number(result.where.value_or(TagNumber{0, 0}))
        .number(result.removed)
        .string(result.transferSyntaxUid)
        .string(result.detail);
    return message.send(fd);
}

std::optional<FileResult> receiveReply(int fd) {
    MessageReader message;
    int unexpectedFd = -1;
    std::uint8_t saved = 0, reason = 0, hasWhere = 0;
    TagNumber where{};
    FileResult result;
    const bool received = message.receive(fd, unexpectedFd);
    // Closed before the reply is judged, so that refusing it leaks nothing.
    if (unexpectedFd >= 0) ::close(unexpectedFd);
    if (!received || unexpectedFd >= 0 || !message.number(saved) || !message.number(reason) ||
        !message.number(hasWhere) || !message.number(where) || !message.number(result.removed) ||
        !message.string(result.transferSyntaxUid) || !message.string(result.detail) || reason > static_cast<std::uint8_t>(kLastNotSavedReason))
        return std::nullopt;
    result.outcome = saved ? CleanOutcome::Saved : CleanOutcome::NotSaved;
    result.reason = static_cast<NotSavedReason>(reason);
    // Without the flag, where stays empty and the 0,0 read in its place is dropped.
    if (hasWhere) result.where = where;
    return result;
}

}  // namespace lorvane::worker
