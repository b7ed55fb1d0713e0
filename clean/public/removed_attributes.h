// What is removed from the top level of every cleaned data set: one line of the table for
// each attribute, in removal order. The table goes to the worker with each file; the result
// tells which of its attributes were there and went.
#pragma once

#include <cstdint>
#include <iterator>
#include <vector>

namespace lorvane {

struct TagNumber {
    std::uint16_t group;
    std::uint16_t element;

    bool operator==(const TagNumber& other) const { return group == other.group && element == other.element; }
    bool operator!=(const TagNumber& other) const { return !(*this == other); }
};

inline constexpr TagNumber kRemovedAttributes[] = {
    {0x0088, 0x0200},  // Icon Image Sequence
    {0x0008, 0x1140},  // Referenced Image Sequence
    {0x0031, 0x0010},  // private creator of block 10 in group 0031
    {0x0031, 0x1000},  // first element of that block, whoever owns it
    {0x0031, 0x1001},  // second element of that block
};

using TagList = std::vector<TagNumber>;

inline TagList removedAttributes() { return {std::begin(kRemovedAttributes), std::end(kRemovedAttributes)}; }

}  // namespace lorvane
