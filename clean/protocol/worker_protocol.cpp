/*
 * Carries requests and replies over a stream socket as a length followed by fields, with open
 * descriptors riding alongside. The writer gathers the fields in one buffer and sends it; the
 * reader collects the whole message before it hands out a field. Nothing in the bytes names a
 * field, so a send function and its receive counterpart must list the same fields, in the same
 * order and widths. What arrives is checked for range before it becomes an enum, a name or a
 * descriptor to use.
 */
#include "clean/protocol/worker_protocol.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace lorvane::worker {
namespace {

using Length = std::uint32_t;
// 2097152 bytes. The sender counts the length prefix in this and the reader doesn't, so whatever
// send() lets through is within the reader's limit too.
constexpr Length kMaxMessageLength = 1u << 21;
constexpr std::size_t kUsualMessageLength = 8192;  // read at once; longer ones take more reads
constexpr std::size_t kMaxPassedFds = 2;

using Fds = std::vector<int>;

// A message's fields, written in order.
class MessageWriter {
public:
    // The first four bytes are held free for the length, which is known only in send().
    MessageWriter() : bytes_(sizeof(Length), '\0') {}

    // Copies the value's memory as it stands, so both ends must share byte order and type layout.
    // Callers cast enums and flags to a fixed width, which the reader's variable must match.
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
    MessageWriter& tags(const TagList& list) {
        number(static_cast<Length>(list.size()));
        for (const TagNumber& tag : list) number(tag);
        return *this;
    }
    MessageWriter& identity(const InstanceIdentity& instance) {
        return string(instance.sopClassUid)
            .string(instance.sopInstanceUid)
            .string(instance.studyInstanceUid)
            .string(instance.seriesInstanceUid);
    }

    // Sends the message, with passedFds riding on it.
    bool send(int fd, const Fds& passedFds = {}) {
        if (bytes_.size() > kMaxMessageLength) return false;
        // The prefix counts the fields alone: a message holding just the string "ab" is 4 + 4 + 2
        // = 10 bytes and declares 6.
        const auto length = static_cast<Length>(bytes_.size() - sizeof(Length));
        std::memcpy(bytes_.data(), &length, sizeof length);
        iovec data{bytes_.data(), bytes_.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(kMaxPassedFds * sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        if (passedFds.size() > kMaxPassedFds) return false;
        if (!passedFds.empty()) {
            const std::size_t fdBytes = passedFds.size() * sizeof(int);
            message.msg_control = control;
            message.msg_controllen = CMSG_SPACE(fdBytes);
            cmsghdr* rights = CMSG_FIRSTHDR(&message);
            rights->cmsg_level = SOL_SOCKET;
            rights->cmsg_type = SCM_RIGHTS;
            rights->cmsg_len = CMSG_LEN(fdBytes);
            std::memcpy(CMSG_DATA(rights), passedFds.data(), fdBytes);
        }
        // A stream socket may take only part of the data, so the rest is sent in further rounds.
        for (;;) {  // a dead peer is no signal
            const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) continue;
            if (sent <= 0) return false;
            if (static_cast<std::size_t>(sent) == data.iov_len) return true;
            data.iov_base = static_cast<char*>(data.iov_base) + sent;  // the descriptor went with the first part
            data.iov_len -= static_cast<std::size_t>(sent);
            // Left in place, the control data would pass the same descriptors again with the next
            // part.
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
    // Receives one message; passedFds gets the descriptors that rode on it.
    bool receive(int fd, Fds& passedFds) {
        passedFds.clear();
        room_ = kUsualMessageLength;
        bytes_.reset(new char[room_]);  // not cleared: only what was received is read
        size_ = 0;
        // declaredLength() reads the buffer's first four bytes, so it may be called only once they
        // have arrived. With 10000 bytes of fields the message is 10004 long: the first read takes
        // at most 8192, the buffer grows to 10004, and later reads fetch the remaining 1812 or
        // more.
        while (size_ < sizeof(Length) || size_ < sizeof(Length) + declaredLength()) {
            if (size_ >= sizeof(Length)) {
                // Tested before makeRoom, so that a false length can't ask for a huge buffer.
                if (declaredLength() > kMaxMessageLength) return false;
                makeRoom(sizeof(Length) + declaredLength());
            }
            const ssize_t got = receiveSome(fd, passedFds);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            size_ += static_cast<std::size_t>(got);
        }
        // Messages alternate: nothing follows this one until it is answered.
        if (size_ != sizeof(Length) + declaredLength()) return false;
        at_ = sizeof(Length);
        return true;
    }

    template <typename Number>
    bool number(Number& value) {
        // at_ never passes size_, because it moves only after a check like this one; the
        // subtraction therefore can't wrap.
        if (size_ - at_ < sizeof value) return false;
        std::memcpy(&value, bytes_.get() + at_, sizeof value);
        at_ += sizeof value;
        return true;
    }
    bool string(std::string& text) {
        Length length = 0;
        if (!number(length) || size_ - at_ < length) return false;
        text.assign(bytes_.get() + at_, length);
        at_ += length;
        return true;
    }
    bool identity(InstanceIdentity& instance) {
        return string(instance.sopClassUid) && string(instance.sopInstanceUid) && string(instance.studyInstanceUid) &&
               string(instance.seriesInstanceUid);
    }
    bool tags(TagList& list) {
        Length count = 0;
        // The count is held against the bytes left before the list is resized, so it can't claim
        // memory the message doesn't fill. Dividing avoids a product that could overflow. After
        // this check the reads in the loop can't run short, which is why their results are
        // ignored.
        if (!number(count) || (size_ - at_) / sizeof(TagNumber) < count) return false;
        list.resize(count);
        for (TagNumber& tag : list) number(tag);
        return true;
    }

private:
    Length declaredLength() const {
        Length length = 0;
        std::memcpy(&length, bytes_.get(), sizeof length);
        return length;
    }

    // Room for a message of length bytes in all, what was received kept.
    void makeRoom(std::size_t length) {
        if (length <= room_) return;
        std::unique_ptr<char[]> larger(new char[length]);
        std::memcpy(larger.get(), bytes_.get(), size_);
        bytes_ = std::move(larger);
        room_ = length;
    }

    ssize_t receiveSome(int fd, Fds& passedFds) {
        const std::size_t received = size_;
        // Once its length is known, no more than the message.
        const std::size_t wanted = received < sizeof(Length) ? room_ : sizeof(Length) + declaredLength();
        iovec data{bytes_.get() + received, wanted - received};
        alignas(cmsghdr) char control[CMSG_SPACE(kMaxPassedFds * sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t got = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
        const cmsghdr* rights = got > 0 ? CMSG_FIRSTHDR(&message) : nullptr;
        if (rights && rights->cmsg_level == SOL_SOCKET && rights->cmsg_type == SCM_RIGHTS &&
            rights->cmsg_len >= CMSG_LEN(0)) {
            // cmsg_len leaves out the trailing padding, so it gives the exact count: for two
            // descriptors of 4 bytes, CMSG_LEN(8) - CMSG_LEN(0) is 8, and 8 / 4 = 2.
            const std::size_t count = (rights->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                // Each descriptor is already open in this process once recvmsg returns, so it must
                // be either handed on or closed. It is copied out with memcpy because control data
                // is plain bytes.
                int passed = -1;
                std::memcpy(&passed, CMSG_DATA(rights) + i * sizeof(int), sizeof(int));
                if (received == 0)
                    passedFds.push_back(passed);
                else
                    ::close(passed);  // only the first part of a message carries them
            }
        }
        return got;
    }

    std::unique_ptr<char[]> bytes_;
    std::size_t room_ = 0;
    std::size_t size_ = 0;  // received
    std::size_t at_ = 0;
};

}  // namespace

namespace {

// Keeps a received name to a single entry of the passed folder. A NUL is refused because a C call
// would stop there and use a shorter name than the one checked.
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

// The source goes first and the folder second, the order receiveRequest relies on. Passing gives
// the receiver descriptors of its own; the caller's stay open and remain the caller's to close.
bool sendRequest(int fd, const Request& request) {
    MessageWriter message;
    const bool hasCopy = request.copyFolderFd >= 0;
    message.number(static_cast<std::uint8_t>(hasCopy)).number(static_cast<std::uint8_t>(request.mode));
    message.string(request.copyName).tags(request.remove).number(static_cast<std::uint16_t>(request.copyPermissions));
    return message.send(fd, hasCopy ? Fds{request.sourceFd, request.copyFolderFd} : Fds{request.sourceFd});
}

std::optional<Request> receiveRequest(int fd) {
    MessageReader message;
    Fds fds;
    std::uint8_t hasCopy = 0, mode = 0;
    std::uint16_t permissions = 0;
    std::string copyName;
    TagList remove;
    const bool received = message.receive(fd, fds);
    // hasCopy is limited to 0 or 1 before it is added, so exactly one or two descriptors must have
    // come. The name is checked only when there is a folder to make it in; a dry run may leave it
    // empty.
    if (received && message.number(hasCopy) && message.number(mode) && message.string(copyName) &&
        message.tags(remove) && message.number(permissions) && hasCopy <= 1 && fds.size() == 1u + hasCopy &&
        mode <= static_cast<std::uint8_t>(kLastCopyMode) && permissions <= 0777 && (!hasCopy || isPlainName(copyName)))
        return Request{fds[0], hasCopy ? fds[1] : -1, std::move(copyName), static_cast<CopyMode>(mode),
                       std::move(remove), permissions};
    // Also reached when receive() failed partway, since descriptors may have come with the first
    // part.
    for (const int passed : fds) ::close(passed);
    return std::nullopt;
}

// where is written even when there is none, as a zero tag behind a zero flag, so the fields after
// it keep their order. Digests, states, messages, signal and leftAlone are not sent and have their
// defaults in the result received.
bool sendReply(int fd, const FileResult& result) {
    MessageWriter message;
    message.number(static_cast<std::uint8_t>(result.reason))
        .number(static_cast<std::uint8_t>(result.where.has_value()))
        .number(result.where.value_or(TagNumber{0, 0}))
        .tags(result.removed)
        .string(result.transferSyntaxUid)
        .string(result.detail)
        .identity(result.instance);
    return message.send(fd);
}

std::optional<FileResult> receiveReply(int fd) {
    MessageReader message;
    Fds unexpectedFds;
    std::uint8_t reason = 0, hasWhere = 0;
    TagNumber where{};
    FileResult result;
    const bool received = message.receive(fd, unexpectedFds);
    // A reply carries no descriptors. Any that come are closed, so they don't pile up here, and
    // the reply is then refused.
    for (const int passed : unexpectedFds) ::close(passed);
    if (!received || !unexpectedFds.empty() || !message.number(reason) ||
        !message.number(hasWhere) || !message.number(where) || !message.tags(result.removed) ||
        !message.string(result.transferSyntaxUid) || !message.string(result.detail) ||
        !message.identity(result.instance) || reason > static_cast<std::uint8_t>(kLastNotSavedReason))
        return std::nullopt;
    // The cast is valid because the test above turned away numbers past the last reason. A peer
    // that closed its end gives nullopt, not a result.
    result.reason = static_cast<NotSavedReason>(reason);
    if (hasWhere) result.where = where;
    return result;
}

}  // namespace lorvane::worker
