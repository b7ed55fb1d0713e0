// Copies a byte range from one open file to the current position of another.
#pragma once

#include <cstdint>
#include <sys/types.h>

namespace lorvane {

// Copies length bytes of from, starting at offset, to to at its current file position,
// which it advances. The kernel copies between the page caches (copy_file_range) where
// it can; otherwise the bytes go through a buffer. False if fewer bytes could be copied.
bool copyFileRange(int from, off_t offset, int to, std::uint64_t length);

}  // namespace lorvane
