// Base64 (RFC 4648, with padding), as the report holds names that are not UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lorvane::cli {

std::string toBase64(std::string_view bytes);

// Nothing if text is not base64.
std::optional<std::string> bytesOfBase64(std::string_view text);

}  // namespace lorvane::cli
