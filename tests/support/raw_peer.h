// A peer on 127.0.0.1 that speaks the Upper Layer a byte at a time as a test tells it to: for
// peers that stall, dribble, or send what the toolkit's own clients never would.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace fixtures {

class RawPeer {
public:
    explicit RawPeer(std::uint16_t port);  // connected, or not (see connected())
    ~RawPeer();
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    bool connected() const { return socket_ >= 0; }
    bool send(const std::string& bytes);
    // The next PDU whole, header included; empty when none came within bound or the
    // connection ended.
    std::string readPdu(std::chrono::seconds bound = std::chrono::seconds(30));
    // Whether the other end closed the connection within bound (what it sent before is read
    // and dropped).
    bool closedWithin(std::chrono::seconds bound);
    // Whether the other end has not closed the connection (so far).
    bool stillOpen();

private:
    bool readExactly(char* bytes, std::size_t count, std::chrono::steady_clock::time_point deadline);

    int socket_ = -1;
};

// An A-ASSOCIATE-RQ proposing C-ECHO (context 1) and Secondary Capture Image Storage
// (context 3) in explicit VR little endian; the AE titles as given, padded with spaces.
std::string associateRequest(const std::string& calledAe, const std::string& callingAe);

// A P-DATA-TF of one PDV: control 0x03 for the last fragment of a command.
std::string dataPdu(std::uint8_t context, std::uint8_t control, const std::string& fragment);

// The PDU types a test looks for.
inline constexpr char kAssociateAccept = 0x02;
inline constexpr char kAssociateReject = 0x03;

}  // namespace fixtures
