// A SHA-256 digest as lower-case hex digits, as sha256sum and the report write it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace lorvane::cli {

inline void appendHex(std::string& text, const std::array<std::uint8_t, 32>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const std::size_t start = text.size();
    text.resize(start + 2 * bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text[start + 2 * i] = kDigits[bytes[i] >> 4];
        text[start + 2 * i + 1] = kDigits[bytes[i] & 0xF];
    }
}

inline std::string hexDigest(const std::array<std::uint8_t, 32>& bytes) {
    std::string text;
    appendHex(text, bytes);
    return text;
}

}  // namespace lorvane::cli
