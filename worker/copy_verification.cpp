#include "copy_verification.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcfcache.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace lorvane {
namespace {

constexpr Uint32 kMaxReadLength = 4096;  // longer values are compared from the files
constexpr Uint32 kChunk = 1 << 16;

TagNumber numberOf(const DcmObject& object) {
    const DcmTag& tag = object.getTag();
    return {tag.getGroup(), tag.getElement()};
}

bool isRemoved(const DcmTag& tag) {
    return std::any_of(kRemovedAttributes.begin(), kRemovedAttributes.end(), [&](const TagNumber& removed) {
        return tag.getGroup() == removed.group && tag.getElement() == removed.element;
    });
}

// Walks the elements of one item that take part in the comparison.
class ComparedElements {
public:
    ComparedElements(DcmItem& item, bool skipRemoved) : item_(item), skipRemoved_(skipRemoved) {}

    DcmElement* next() {
        while (index_ < item_.card()) {
            DcmElement* element = item_.getElement(index_++);
            const DcmTag& tag = element->getTag();
            if (tag.getElement() != 0x0000 && !(skipRemoved_ && isRemoved(tag))) return element;
        }
        return nullptr;
    }

private:
    DcmItem& item_;
    bool skipRemoved_;
    unsigned long index_ = 0;
};

// Both sides read alike: values from memory, or in chunks from the files they were loaded from.
class ValueComparison {
public:
    bool equal(DcmElement& source, DcmElement& copy) {
        const Uint32 length = source.getLength();
        if (copy.getLength() != length) return false;
        for (Uint32 offset = 0; offset < length; offset += kChunk) {
            const Uint32 bytes = std::min(kChunk, length - offset);
            if (source.getPartialValue(sourceBuffer_.get(), offset, bytes, &sourceCache_).bad() ||
                copy.getPartialValue(copyBuffer_.get(), offset, bytes, &copyCache_).bad() ||
                std::memcmp(sourceBuffer_.get(), copyBuffer_.get(), bytes) != 0)
                return false;
        }
        return true;
    }

private:
    std::unique_ptr<char[]> sourceBuffer_ = std::make_unique<char[]>(kChunk);
    std::unique_ptr<char[]> copyBuffer_ = std::make_unique<char[]>(kChunk);
    DcmFileCache sourceCache_;
    DcmFileCache copyCache_;
};

// Of two elements at the same place, at least one there, the one whose tag comes first.
const DcmElement& earlier(const DcmElement* a, const DcmElement* b) {
    if (!a) return *b;
    if (!b) return *a;
    return a->getTag() < b->getTag() ? *a : *b;
}

class DataSetComparison {
public:
    DataSetComparison(E_TransferSyntax sourceXfer, E_TransferSyntax copyXfer)
        : sourceXfer_(sourceXfer), copyXfer_(copyXfer) {}

    std::optional<Difference> items(DcmItem& source, DcmItem& copy, bool topLevel) {
        ComparedElements sourceElements(source, topLevel), copyElements(copy, false);
        for (;;) {
            DcmElement* a = sourceElements.next();
            DcmElement* b = copyElements.next();
            if (!a && !b) return std::nullopt;
            if (!a || !b || a->getTag() != b->getTag()) return Difference{numberOf(earlier(a, b))};
            if (auto difference = elements(*a, *b)) return difference;
        }
    }

private:
    std::optional<Difference> elements(DcmElement& source, DcmElement& copy) {
        const Difference here{numberOf(source)};
        if (source.ident() != copy.ident() || source.getVR() != copy.getVR()) return here;
        if (source.ident() == EVR_SQ)
            return sequences(static_cast<DcmSequenceOfItems&>(source), static_cast<DcmSequenceOfItems&>(copy));
        if (source.ident() == EVR_PixelData) {
            DcmPixelSequence* sourceFragments = fragmentsOf(static_cast<DcmPixelData&>(source), sourceXfer_);
            DcmPixelSequence* copyFragments = fragmentsOf(static_cast<DcmPixelData&>(copy), copyXfer_);
            if (sourceFragments || copyFragments) {
                if (!sourceFragments || !copyFragments || !sameFragments(*sourceFragments, *copyFragments))
                    return here;
                return std::nullopt;
            }
        }
        if (!values_.equal(source, copy)) return here;
        return std::nullopt;
    }

    std::optional<Difference> sequences(DcmSequenceOfItems& source, DcmSequenceOfItems& copy) {
        if (source.card() != copy.card()) return Difference{numberOf(source)};
        for (unsigned long i = 0; i < source.card(); ++i)
            if (auto difference = items(*source.getItem(i), *copy.getItem(i), false)) return difference;
        return std::nullopt;
    }

    static DcmPixelSequence* fragmentsOf(DcmPixelData& pixels, E_TransferSyntax xfer) {
        DcmPixelSequence* fragments = nullptr;
        if (!DcmXfer(xfer).isEncapsulated() ||
            pixels.getEncapsulatedRepresentation(xfer, nullptr, fragments).bad())
            return nullptr;
        return fragments;
    }

    bool sameFragments(DcmPixelSequence& source, DcmPixelSequence& copy) {
        if (source.card() != copy.card()) return false;
        for (unsigned long i = 0; i < source.card(); ++i) {
            DcmPixelItem *a = nullptr, *b = nullptr;
            if (source.getItem(a, i).bad() || copy.getItem(b, i).bad() || !values_.equal(*a, *b)) return false;
        }
        return true;
    }

    E_TransferSyntax sourceXfer_;
    E_TransferSyntax copyXfer_;
    ValueComparison values_;
};

bool loadWhole(DcmFileFormat& file, const std::string& path, E_FileReadMode mode) {
    return file.loadFile(path.c_str(), EXS_Unknown, EGL_noChange, kMaxReadLength, mode).good();
}

}  // namespace

std::optional<Difference> firstDifference(DcmDataset& source, DcmDataset& copy) {
    return DataSetComparison(source.getOriginalXfer(), copy.getOriginalXfer()).items(source, copy, true);
}

std::optional<Difference> verifyCopy(const std::string& sourcePath, const std::string& copyPath) {
    DcmFileFormat source, copy;
    if (!loadWhole(source, sourcePath, ERM_autoDetect) || !loadWhole(copy, copyPath, ERM_fileOnly))
        return Difference{};
    if (source.getDataset()->getOriginalXfer() != copy.getDataset()->getOriginalXfer())
        return Difference{TagNumber{0x0002, 0x0010}};
    return firstDifference(*source.getDataset(), *copy.getDataset());
}

}  // namespace lorvane
