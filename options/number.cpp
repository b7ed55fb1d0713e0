/*
 * Turns text into a bounded number, checking the digits first because strtoul itself accepts
 * blanks and signs.
 */
#include "number.h"

#include <cerrno>
#include <cstdlib>

namespace lorvane::options {

std::optional<unsigned long> parseNumber(const std::string& text, unsigned long least, unsigned long most) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    // strtoul sets errno on overflow but never clears an older ERANGE.
    errno = 0;
    const unsigned long number = std::strtoul(text.c_str(), nullptr, 10);
    if (errno == ERANGE || number < least || number > most) return std::nullopt;
    return number;
}

}  // namespace lorvane::options
