// The attributes removed from the top level of every cleaned data set, in removal order.
#pragma once

#include <array>
#include <cstdint>

namespace lorvane {

struct TagNumber {
    std::uint16_t group;
    std::uint16_t element;
};

inline constexpr std::array<TagNumber, 5> kRemovedAttributes{{
    {0x0088, 0x0200},  // Icon Image Sequence
    {0x0008, 0x1140},  // Referenced Image Sequence
    {0x0031, 0x0010},  // private creator of block 10 in group 0031
    {0x0031, 0x1000},  // first element of that block, whoever owns it
    {0x0031, 0x1001},  // second element of that block
}};

}  // namespace lorvane
