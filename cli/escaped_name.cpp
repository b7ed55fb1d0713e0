/*
 * Rewrites a name byte by byte, turning ASCII control characters and backslashes into C escapes;
 * other bytes, those of UTF-8 included, pass through unchanged.
 */
#include "escaped_name.h"

#include <cstdio>

namespace lorvane::cli {
namespace {

const char* shortEscape(unsigned char c) {
    switch (c) {
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\v': return "\\v";
    case '\f': return "\\f";
    case '\r': return "\\r";
    case '\\': return "\\\\";
    default: return nullptr;
    }
}

}  // namespace

std::string escapedName(const std::string& name) {
    std::string text;
    text.reserve(name.size());
    for (const char c : name) {
        // Where char is signed, a byte from 0x80 up would be negative and pass the test for being
        // below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        if (const char* escape = shortEscape(byte)) {
            text += escape;
        } else if (byte < 0x20 || byte == 0x7F) {
            char octal[8];
            // Three digits always, so that a digit next in the name stays apart: ESC and then "1"
            // give \0331.
            std::snprintf(octal, sizeof octal, "\\%03o", byte);
            text += octal;
        } else {
            text += c;
        }
    }
    return text;
}

}  // namespace lorvane::cli
