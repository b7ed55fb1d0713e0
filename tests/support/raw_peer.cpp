/*
 * A plain TCP socket carries PDUs that the free functions build as byte strings. The small
 * builders nest: items go into a presentation context or the user information, and these into a
 * PDU, each layer writing the length of what it holds. On the reading side, readPdu() takes the
 * header first to learn the body's size, and readExactly() gathers both under one deadline. A
 * failed connect leaves the socket at -1, which the public calls check before using it.
 */
#include "raw_peer.h"

#include <dcmtk/dcmdata/dcuid.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fixtures {
namespace {

// The highest byte comes first: 258 in two bytes gives 01 02. Higher bits that don't fit are
// dropped.
std::string bigEndian(std::uint32_t value, int bytes) {
    std::string text;
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) text += static_cast<char>((value >> shift) & 0xff);
    return text;
}

// An item or sub-item: its type, a reserved byte, a two-byte length, its bytes.
std::string item(std::uint8_t type, const std::string& bytes) {
    return std::string(1, static_cast<char>(type)) + '\0' + bigEndian(static_cast<std::uint32_t>(bytes.size()), 2) + bytes;
}

std::string pdu(std::uint8_t type, const std::string& body) {
    return std::string(1, static_cast<char>(type)) + '\0' + bigEndian(static_cast<std::uint32_t>(body.size()), 4) + body;
}

std::string presentationContext(std::uint8_t id, const char* abstractSyntax) {
    return item(0x20, std::string(1, static_cast<char>(id)) + std::string(3, '\0') + item(0x30, abstractSyntax) +
                          item(0x40, UID_LittleEndianExplicitTransferSyntax));
}

// The field is 16 bytes wide: LORVANE gets nine spaces, and a longer title is cut.
std::string title(const std::string& ae) { return (ae + std::string(16, ' ')).substr(0, 16); }

int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Never below 0, since a negative timeout would make poll() wait without end.
    return static_cast<int>(std::max<long long>(0, left.count()));
}

}  // namespace

RawPeer::RawPeer(std::uint16_t port) {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (socket_ >= 0 && ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket_);
        socket_ = -1;
    }
}

RawPeer::~RawPeer() {
    if (socket_ >= 0) ::close(socket_);
}

bool RawPeer::send(const std::string& bytes) {
    // True only when the socket took all the bytes at once. MSG_NOSIGNAL turns a closed connection
    // into an error instead of a SIGPIPE that would end the test.
    return connected() && ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

bool RawPeer::readExactly(char* bytes, std::size_t count, std::chrono::steady_clock::time_point deadline) {
    for (std::size_t done = 0; done < count;) {
        pollfd wait{socket_, POLLIN, 0};
        // The time left is worked out anew each round, so bytes that trickle in don't extend the
        // wait.
        if (::poll(&wait, 1, millisecondsUntil(deadline)) <= 0) return false;
        const ssize_t got = ::recv(socket_, bytes + done, count - done, 0);
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

std::string RawPeer::readPdu(std::chrono::seconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::string head(6, '\0');
    if (!connected() || !readExactly(head.data(), head.size(), deadline)) return {};
    // The length follows the type and a reserved byte: 00 00 00 44 means a body of 68 bytes, and
    // 74 are returned.
    const auto* length = reinterpret_cast<const unsigned char*>(head.data() + 2);
    std::string body(std::size_t(length[0]) << 24 | length[1] << 16 | length[2] << 8 | length[3], '\0');
    return readExactly(body.data(), body.size(), deadline) ? head + body : std::string();
}

bool RawPeer::closedWithin(std::chrono::seconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    char drop[4096];
    for (;;) {
        pollfd wait{socket_, POLLIN, 0};
        if (!connected() || ::poll(&wait, 1, millisecondsUntil(deadline)) <= 0) return false;
        // Both an orderly end (0) and an error such as a reset (-1) count as closed.
        if (::recv(socket_, drop, sizeof drop, 0) <= 0) return true;
    }
}

bool RawPeer::stillOpen() {
    pollfd wait{socket_, POLLIN, 0};
    char next = 0;
    // Nothing to read means open. Otherwise one byte is peeked at, which leaves it for readPdu();
    // an ended connection has none.
    return connected() && (::poll(&wait, 1, 0) == 0 || ::recv(socket_, &next, 1, MSG_PEEK) > 0);
}

std::string associateRequest(const std::string& calledAe, const std::string& callingAe) {
    const std::string userInformation =
        item(0x50, item(0x51, bigEndian(16384, 4)) + item(0x52, "1.2.826.0.1.3680043.9.7777.99"));
    // The fixed fields take 68 bytes before the first item: version 2, reserved 2, titles 16 each,
    // reserved 32.
    return pdu(0x01, bigEndian(1, 2) + std::string(2, '\0') + title(calledAe) + title(callingAe) +
                         std::string(32, '\0') + item(0x10, UID_StandardApplicationContext) +
                         presentationContext(1, UID_VerificationSOPClass) +
                         presentationContext(3, UID_SecondaryCaptureImageStorage) + userInformation);
}

std::string dataPdu(std::uint8_t context, std::uint8_t control, const std::string& fragment) {
    // The inner length also counts the context and control bytes: a fragment of 10 gives 12 there
    // and 16 in the PDU header.
    return pdu(0x04, bigEndian(static_cast<std::uint32_t>(fragment.size() + 2), 4) + static_cast<char>(context) +
                         static_cast<char>(control) + fragment);
}

}  // namespace fixtures
