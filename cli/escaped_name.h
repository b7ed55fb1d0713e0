// Names as lorvane-clean writes them in its lines on standard error.
#pragma once

#include <string>

namespace lorvane::cli {

// name with each control character written as a C escape (\n, \t, ... or \ooo in octal)
// and each backslash doubled, as "ls -b" writes names: one name, one line.
std::string escapedName(const std::string& name);

}  // namespace lorvane::cli
