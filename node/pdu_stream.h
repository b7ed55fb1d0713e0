// The Upper Layer PDUs a peer sends, followed byte by byte as they are read: whether it is in
// the middle of one or of a message, and the AE titles of its association request as sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lorvane::node {

class PduStream {
public:
    void feed(const unsigned char* bytes, std::size_t count);

    // A PDU begun and not yet whole, or a message (a command or a data set, sent as PDVs)
    // whose last fragment has not come.
    bool inMessage() const { return headerHave_ > 0 || openFragment_; }
    // Whether an A-ASSOCIATE-RQ has come whole.
    bool requestRead() const { return requestRead_; }
    // Its called and calling AE titles, the 16 bytes of each as sent, spaces around left out.
    const std::string& calledAe() const { return calledAe_; }
    const std::string& callingAe() const { return callingAe_; }

private:
    static constexpr std::size_t kPduHeader = 6;  // type, reserved, length (4)
    static constexpr std::size_t kPdvHeader = 6;  // length (4), context, message control header

    std::size_t takeHeader(const unsigned char* bytes, std::size_t count);
    std::size_t takeBody(const unsigned char* bytes, std::size_t count);
    std::size_t takePdvs(const unsigned char* bytes, std::size_t count);
    void takeRequestBytes(const unsigned char* bytes, std::size_t count);
    void pduEnded();

    unsigned char header_[kPduHeader] = {};
    std::size_t headerHave_ = 0;  // of the PDU being read; 0 between PDUs
    std::uint64_t bodyLeft_ = 0;
    std::uint64_t bodyRead_ = 0;
    unsigned char pdv_[kPdvHeader] = {};
    std::size_t pdvHave_ = 0;
    std::uint64_t fragmentLeft_ = 0;
    bool openFragment_ = false;
    bool requestRead_ = false;
    std::string titles_;  // the request's called and calling AE titles, as they come
    std::string calledAe_;
    std::string callingAe_;
};

}  // namespace lorvane::node
