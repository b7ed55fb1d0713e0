// Where the element headers of a DICOM file lie, for tests that damage files on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

struct ElementHeader {
    std::uint16_t group = 0;
    std::uint16_t element = 0;
    std::size_t offset = 0;        // of the tag
    std::size_t vrOffset = 0;      // of the two VR letters; 0 when the encoding has none
    std::size_t lengthOffset = 0;  // of the length field
    int lengthSize = 4;            // 2 or 4 bytes
    std::uint32_t length = 0;      // 0xFFFFFFFF: undefined
    bool bigEndian = false;
    bool sequenceOrItem = false;   // an SQ element, an item or a delimiter
    int depth = 0;                 // 0 at the top level of the meta information or data set
};

struct FileLayout {
    std::vector<ElementHeader> headers;  // in file order, nested ones included
    std::size_t dataSetOffset = 0;       // where the data set starts, after the meta information
    bool deflated = false;               // then the data set is not walked
    // Offsets at which the file can end with every element it holds complete: after the
    // meta information and after each top-level element of the data set.
    std::vector<std::size_t> topLevelEnds;
};

// Walks a well-formed file with a preamble, as the fixtures write them (sequences and items
// of defined or undefined length; implicit VR little endian, explicit VR little or big endian).
FileLayout layoutOf(const std::string& bytes);

// Writes value into a length field in the byte order and size of its header.
void setLength(std::string& bytes, const ElementHeader& header, std::uint32_t value);

}  // namespace fixtures
