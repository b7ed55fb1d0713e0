// Numbers the command lines and the node's settings take.
#pragma once

#include <optional>
#include <string>

namespace lorvane::options {

// text as a number from least to most, written in decimal digits only; nothing otherwise.
std::optional<unsigned long> parseNumber(const std::string& text, unsigned long least, unsigned long most);

}  // namespace lorvane::options
