// A SHA-256 digest as lower-case hex digits, as sha256sum and the report write it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace cli {

inline std::string hexDigest(const std::array<std::uint8_t, 32>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * bytes.size());
    for (const std::uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

}  // namespace cli
