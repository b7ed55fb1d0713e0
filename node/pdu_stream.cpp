/*
 * Cuts a byte stream into PDUs without storing them. feed hands each run of bytes to takeHeader
 * until the six header bytes are in, then to takeBody until the announced length is used up, so a
 * run may start or stop anywhere. A data PDU's body passes through takePdvs, an association
 * request's through takeRequestBytes; pduEnded then makes ready for the next header.
 */
#include "pdu_stream.h"

#include "node_settings.h"

#include <algorithm>

namespace lorvane::node {
namespace {

constexpr unsigned char kAssociateRequest = 0x01;
constexpr unsigned char kData = 0x04;
constexpr unsigned char kLastFragment = 0x02;
constexpr std::size_t kTitlesAt = 4;  // in the request's body: protocol version, reserved
constexpr std::size_t kTitleBytes = 16;

std::uint32_t bigEndian(const unsigned char* bytes) {
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
}

}  // namespace

void PduStream::feed(const unsigned char* bytes, std::size_t count) {
    while (count > 0) {
        // Each pass takes at least one byte: a PDU with an empty body ends in takeHeader, so
        // takeBody is entered only with bodyLeft_ above 0.
        const std::size_t taken = headerHave_ < kPduHeader ? takeHeader(bytes, count) : takeBody(bytes, count);
        bytes += taken;
        count -= taken;
    }
}

std::size_t PduStream::takeHeader(const unsigned char* bytes, std::size_t count) {
    const std::size_t taken = std::min(count, kPduHeader - headerHave_);
    std::copy(bytes, bytes + taken, header_ + headerHave_);
    headerHave_ += taken;
    if (headerHave_ == kPduHeader) {
        bodyLeft_ = bigEndian(header_ + 2);
        bodyRead_ = 0;
        if (bodyLeft_ == 0) pduEnded();
    }
    return taken;
}

std::size_t PduStream::takeBody(const unsigned char* bytes, std::size_t count) {
    const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(count, bodyLeft_));
    if (header_[0] == kData) takePdvs(bytes, taken);
    if (header_[0] == kAssociateRequest) takeRequestBytes(bytes, taken);
    bodyLeft_ -= taken;
    bodyRead_ += taken;
    if (bodyLeft_ == 0) pduEnded();
    return taken;
}

// The PDV items of a P-DATA-TF: each a length, a context and a message control header, then
// its fragment.
std::size_t PduStream::takePdvs(const unsigned char* bytes, std::size_t count) {
    for (std::size_t at = 0; at < count;) {
        if (fragmentLeft_ > 0) {
            const std::size_t skipped = static_cast<std::size_t>(std::min<std::uint64_t>(count - at, fragmentLeft_));
            fragmentLeft_ -= skipped;
            at += skipped;
            continue;
        }
        pdv_[pdvHave_++] = bytes[at++];
        if (pdvHave_ < kPdvHeader) continue;
        const std::uint32_t length = bigEndian(pdv_);
        // The length counts the context and control header bytes, already read here: a length of
        // 10 leaves 8 bytes of fragment.
        fragmentLeft_ = length >= 2 ? length - 2 : 0;
        // Set anew by each PDV header and left alone by pduEnded, as a message may go on in the
        // next PDU.
        openFragment_ = (pdv_[5] & kLastFragment) == 0;
        pdvHave_ = 0;
    }
    return count;
}

void PduStream::takeRequestBytes(const unsigned char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t at = bodyRead_ + i;
        // Body bytes 4 to 35: the called title in 4 to 19, the calling one in 20 to 35.
        if (at >= kTitlesAt && at < kTitlesAt + 2 * kTitleBytes) titles_ += static_cast<char>(bytes[i]);
    }
}

void PduStream::pduEnded() {
    if (header_[0] == kAssociateRequest && !requestRead_) {
        requestRead_ = true;
        calledAe_ = withoutSpaces(titles_.substr(0, kTitleBytes));
        // A request cut short may leave fewer than 16 characters, and substr from beyond the end
        // would throw.
        callingAe_ = withoutSpaces(titles_.size() > kTitleBytes ? titles_.substr(kTitleBytes) : std::string());
    }
    headerHave_ = 0;
    pdvHave_ = 0;
    fragmentLeft_ = 0;
}

}  // namespace lorvane::node
