// SHA-256 of files and of short byte strings.
#pragma once

#include "clean/file_result.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace lorvane {

// Size and SHA-256 of what fd holds, read from its start (its offset stays as it is); when
// size is given, of exactly that many bytes. Nothing when they can't be read.
std::optional<ContentDigest> digestOf(int fd, std::optional<std::uint64_t> size = std::nullopt);

std::array<std::uint8_t, 32> sha256Of(const std::string& bytes);

}  // namespace lorvane
