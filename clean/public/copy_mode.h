// What the worker does with a file once it has loaded it and removed the attributes.
#pragma once

#include <cstdint>

namespace lorvane {

enum class CopyMode : std::uint8_t {
    Save = 0,           // save the cleaned copy
    SaveAndVerify = 1,  // save it, then read it back whole and compare it with the source
    DryRun = 2,         // save it to nowhere: every step of a save but the file
};
inline constexpr CopyMode kLastCopyMode = CopyMode::DryRun;

}  // namespace lorvane
