#include "bare_data_set.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdict.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace lorvane {
namespace {

constexpr Uint16 kFirstDataSetGroup = 0x0008;
constexpr std::size_t kLookedAt = 132;  // a preamble and "DICM", where a DICOM file would have them
constexpr std::size_t kBytesShown = 4;

bool knownToTheDictionary(const DcmTagKey& tag) {
    const DcmDataDictionary& dictionary = dcmDataDict.rdlock();
    const bool known = dictionary.findEntry(tag, nullptr) != nullptr;
    dcmDataDict.rdunlock();
    return known;
}

bool isPlausibleElement(DcmDataset& dataset, const DcmTagKey& tag) {
    if (tag.getGroup() < kFirstDataSetGroup || !tag.hasValidGroup()) return false;
    if (tag.isGroupLength()) return true;
    if (!tag.isPrivate()) return knownToTheDictionary(tag);
    if (tag.isPrivateReservation()) return true;
    const Uint16 creator = tag.getElement() >> 8;
    return creator >= 0x10 && dataset.tagExists(DcmTagKey(tag.getGroup(), creator), OFFalse);
}

bool isText(const unsigned char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (bytes[i] < 0x20 && bytes[i] != '\t' && bytes[i] != '\n' && bytes[i] != '\r') return false;
    return true;  // bytes from 0x80 up: UTF-8 or another 8-bit text
}

}  // namespace

bool isPlausibleDataSet(DcmDataset& dataset) {
    if (dataset.card() == 0) return false;
    for (DcmObject* element = dataset.nextInContainer(nullptr); element; element = dataset.nextInContainer(element))
        if (!isPlausibleElement(dataset, element->getTag())) return false;
    return true;
}

std::string whatIsThere(const std::string& path) {
    unsigned char bytes[kLookedAt];
    std::size_t count = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd >= 0 && count < sizeof bytes) {
        const ssize_t got = ::pread(fd, bytes + count, sizeof bytes - count, static_cast<off_t>(count));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        count += static_cast<std::size_t>(got);
    }
    if (fd >= 0) ::close(fd);
    if (count == 0) return "empty";
    if (isText(bytes, count)) return "text";
    std::string text = "begins";
    for (std::size_t i = 0; i < count && i < kBytesShown; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
        text += hex;
    }
    return text;
}

}  // namespace lorvane
