/*
 * Converts between bytes and padded base64 with OpenSSL's block functions, which work in groups of
 * 3 bytes and 4 characters.
 */
#include "base64.h"

#include <openssl/evp.h>

#include <algorithm>

namespace lorvane::cli {

std::string toBase64(std::string_view bytes) {
    // One character more than the text needs, for the NUL that EVP_EncodeBlock puts after it: 4
    // bytes take 4 * 2 + 1 = 9, cut to 8 below.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::optional<std::string> bytesOfBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string bytes(3 * (text.size() / 4), '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                       reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    if (length < 0) return std::nullopt;
    // EVP_DecodeBlock counts the padding's bytes as decoded.
    const std::size_t padding = text.size() - text.find_last_not_of('=') - 1;  // npos wraps to all of it
    // "QQ==" decodes to a length of 3 with a padding of 2, which leaves 1 byte.
    bytes.resize(static_cast<std::size_t>(length) - std::min<std::size_t>(2, padding));
    return bytes;
}

}  // namespace lorvane::cli
