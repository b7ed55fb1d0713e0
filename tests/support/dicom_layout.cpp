/*
 * Finds every element header in the bytes of a DICOM file, so that tests can change chosen fields
 * in place. layoutOf first walks the meta information, which is always explicit little endian, to
 * learn the transfer syntax, then walks the data set with a second Walker set up for that syntax.
 * Both append to the same FileLayout, and containers are walked by recursion.
 */
#include "dicom_layout.h"

#include <dcmtk/dcmdata/dctag.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <cstring>
#include <stdexcept>

namespace fixtures {
namespace {

constexpr std::uint32_t kUndefined = 0xFFFFFFFF;
constexpr std::uint16_t kItemGroup = 0xFFFE;
constexpr std::uint16_t kItem = 0xE000;

// In explicit VR these types have two reserved bytes and a 4-byte length, the others a 2-byte
// length. vr points into the file's bytes, so just two characters are compared.
bool hasLongLength(const char* vr) {
    for (const char* longVr : {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"})
        if (std::strncmp(vr, longVr, 2) == 0) return true;
    return false;
}

class Walker {
public:
    Walker(const std::string& bytes, FileLayout& layout) : bytes_(bytes), layout_(layout) {}

    // Reads elements from pos until end, or until the delimiter that ends an undefined length.
    std::size_t walk(std::size_t pos, std::size_t end, int depth) {
        while (pos < end) {
            const ElementHeader header = readHeader(pos, depth);
            layout_.headers.push_back(header);
            const std::size_t valueStart = header.lengthOffset + header.lengthSize;
            // The delimiter of an item or a sequence ends the current level. Its header is already
            // recorded, at the depth of the contents it closes.
            if (header.group == kItemGroup && header.element != kItem) return valueStart;  // a delimiter
            if (header.sequenceOrItem)
                pos = walkContainer(valueStart, header.length, depth + 1);
            else if (header.length == kUndefined)
                pos = walkFragments(valueStart, depth + 1);
            else
                pos = valueStart + header.length;
            if (depth == 0) layout_.topLevelEnds.push_back(pos);
        }
        return pos;
    }

    bool explicitVr = true;
    bool bigEndian = false;

private:
    std::size_t walkContainer(std::size_t start, std::uint32_t length, int depth) {
        // An undefined length gives no end to stop at, so the limit is the whole file and the
        // delimiter ends the walk.
        if (length == kUndefined) return walk(start, bytes_.size(), depth);
        walk(start, start + length, depth);
        return start + length;
    }

    // Encapsulated pixel data: items of bytes, then a sequence delimiter.
    std::size_t walkFragments(std::size_t pos, int depth) {
        // Fragments are skipped, not walked, as their bytes are no elements. Items of 0, 6000 and
        // 100 bytes take 8 + 6008 + 108, and the delimiter 8 more: 6132 in all.
        for (;;) {
            ElementHeader header = readHeader(pos, depth);
            layout_.headers.push_back(header);
            pos += 8;
            if (header.element != kItem) return pos;
            pos += header.length;
        }
    }

    ElementHeader readHeader(std::size_t pos, int depth) {
        ElementHeader header;
        header.offset = pos;
        header.depth = depth;
        header.bigEndian = bigEndian;
        const std::uint16_t group = read16(pos);
        const std::uint16_t element = read16(pos + 2);
        header.group = group;
        header.element = element;
        // Items and delimiters have no VR, even in explicit encodings.
        if (group == kItemGroup) {
            header.sequenceOrItem = true;
            header.lengthOffset = pos + 4;
        } else if (explicitVr) {
            header.vrOffset = pos + 4;
            const char* vr = bytes_.data() + pos + 4;
            header.sequenceOrItem = std::strncmp(vr, "SQ", 2) == 0;
            header.lengthSize = hasLongLength(vr) ? 4 : 2;
            header.lengthOffset = pos + (header.lengthSize == 4 ? 8 : 6);
        } else {
            // Implicit encoding stores no VR, so the toolkit's dictionary tells which tags are
            // sequences.
            header.sequenceOrItem = DcmTag(group, element).getEVR() == EVR_SQ;
            header.lengthOffset = pos + 4;
        }
        header.length = header.lengthSize == 4 ? read32(header.lengthOffset) : read16(header.lengthOffset);
        return header;
    }

    std::uint32_t readByte(std::size_t pos) const {
        if (pos >= bytes_.size()) throw std::out_of_range("element header beyond the end of the file");
        // Without the unsigned cast a byte such as 0xE0 could turn negative and spoil the shifts.
        return static_cast<unsigned char>(bytes_[pos]);
    }
    std::uint16_t read16(std::size_t pos) const {
        return static_cast<std::uint16_t>(bigEndian ? readByte(pos) << 8 | readByte(pos + 1)
                                                    : readByte(pos + 1) << 8 | readByte(pos));
    }
    std::uint32_t read32(std::size_t pos) const {
        const std::uint32_t first = read16(pos), second = read16(pos + 2);
        return bigEndian ? first << 16 | second : second << 16 | first;
    }

    const std::string& bytes_;
    FileLayout& layout_;
};

std::size_t metaInformationEnd(const std::string& bytes, FileLayout& layout, std::string& xfer) {
    std::size_t pos = 132;
    Walker meta(bytes, layout);
    while (pos + 8 <= bytes.size() && bytes[pos] == 0x02 && bytes[pos + 1] == 0x00) {
        // An end of pos + 1 stops the walk after one element, so it cannot run on into the data
        // set.
        const std::size_t next = meta.walk(pos, pos + 1, 0);  // one element
        if (bytes[pos + 2] == 0x10 && bytes[pos + 3] == 0x00)
            xfer.assign(bytes, layout.headers.back().lengthOffset + 2, next - pos - 8);
        pos = next;
    }
    // The walk noted an end after each meta element; these give way to the single end of the whole
    // group.
    layout.topLevelEnds.assign({pos});
    while (!xfer.empty() && (xfer.back() == '\0' || xfer.back() == ' ')) xfer.pop_back();
    return pos;
}

}  // namespace

FileLayout layoutOf(const std::string& bytes) {
    // Input shorter than 128 bytes makes compare itself throw std::out_of_range.
    if (bytes.compare(128, 4, "DICM") != 0) throw std::invalid_argument("no preamble");
    FileLayout layout;
    std::string xfer;
    layout.dataSetOffset = metaInformationEnd(bytes, layout, xfer);
    layout.deflated = xfer == UID_DeflatedExplicitVRLittleEndianTransferSyntax;
    if (layout.deflated) return layout;
    Walker data(bytes, layout);
    // Every other syntax, the compressed ones included, has explicit VR.
    data.explicitVr = xfer != UID_LittleEndianImplicitTransferSyntax;
    data.bigEndian = xfer == UID_BigEndianExplicitTransferSyntax;
    data.walk(layout.dataSetOffset, bytes.size(), 0);
    return layout;
}

void setLength(std::string& bytes, const ElementHeader& header, std::uint32_t value) {
    for (int i = 0; i < header.lengthSize; ++i) {
        // The value 300 (0x012C) in a 2-byte field becomes 2C 01 in little endian and 01 2C in big
        // endian. Higher bytes that do not fit are dropped, and header.length keeps its old value.
        const int shift = 8 * (header.bigEndian ? header.lengthSize - 1 - i : i);
        bytes[header.lengthOffset + i] = static_cast<char>(value >> shift & 0xFF);
    }
}

}  // namespace fixtures
