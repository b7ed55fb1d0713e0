#include "copy_verification.h"

#include "directory_records.h"
#include "toolkit_calls.h"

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

constexpr Uint32 kChunk = 1 << 16;

TagNumber numberOf(const DcmObject& object) {
    const DcmTag& tag = object.getTag();
    return {tag.getGroup(), tag.getElement()};
}

bool isIn(const TagList& tags, const DcmTag& tag) {
    return std::find(tags.begin(), tags.end(), TagNumber{tag.getGroup(), tag.getElement()}) != tags.end();
}

// Walks the elements of one item that take part in the comparison: all but group lengths and
// those of skipped, if any.
class ComparedElements {
public:
    ComparedElements(DcmItem& item, const TagList* skipped) : item_(item), skipped_(skipped) {}

    DcmElement* next() {
        while (index_ < item_.card()) {
            DcmElement* element = item_.getElement(index_++);
            const DcmTag& tag = element->getTag();
            if (tag.getElement() != 0x0000 && !(skipped_ && isIn(*skipped_, tag))) return element;
        }
        return nullptr;
    }

private:
    DcmItem& item_;
    const TagList* skipped_;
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

// Where a DICOMDIR's records were read in each file, so that an offset of the copy, rewritten
// by design, is held to lead to the record its source's offset leads to.
std::optional<RecordPlaces> recordPlacesOf(DcmDataset& dataset) {
    DcmSequenceOfItems* records = directoryRecords(dataset);
    if (!records) return std::nullopt;
    return RecordPlaces(*records);
}

class DataSetComparison {
public:
    DataSetComparison(DcmDataset& source, DcmDataset& copy, const TagList& removed)
        : sourceXfer_(source.getOriginalXfer()), copyXfer_(copy.getOriginalXfer()), removed_(removed),
          sourceRecords_(recordPlacesOf(source)), copyRecords_(recordPlacesOf(copy)) {}

    std::optional<Difference> items(DcmItem& source, DcmItem& copy, bool topLevel) {
        ComparedElements sourceElements(source, topLevel ? &removed_ : nullptr), copyElements(copy, nullptr);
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
        if (sourceRecords_ && copyRecords_ && isRecordOffset(source.getTag())) {
            if (!sameRecord(source, copy)) return here;
        } else if (!values_.equal(source, copy)) {
            return here;
        }
        return std::nullopt;
    }

    // Both offsets none, or leading to the same record, by its place among the records.
    bool sameRecord(DcmElement& source, DcmElement& copy) {
        Uint32 sourceOffset = 0, copyOffset = 0;
        if (source.getLength() != copy.getLength() ||
            (source.getLength() > 0 && (source.getUint32(sourceOffset).bad() || copy.getUint32(copyOffset).bad())))
            return false;
        if (sourceOffset == 0 || copyOffset == 0) return sourceOffset == copyOffset;
        const auto record = sourceRecords_->recordAt(sourceOffset);
        return record && record == copyRecords_->recordAt(copyOffset);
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
    const TagList& removed_;
    std::optional<RecordPlaces> sourceRecords_, copyRecords_;
    ValueComparison values_;
};

bool loadWhole(DcmFileFormat& file, const std::string& path, E_FileReadMode mode) {
    return toolkit::load(file, path.c_str(), mode).good();
}

}  // namespace

std::optional<Difference> firstDifference(DcmDataset& source, DcmDataset& copy, const TagList& removed) {
    return DataSetComparison(source, copy, removed).items(source, copy, true);
}

std::optional<Difference> verifyCopy(const std::string& sourcePath, const std::string& copyPath,
                                     const TagList& removed) {
    DcmFileFormat source, copy;
    if (!loadWhole(source, sourcePath, ERM_autoDetect) || !loadWhole(copy, copyPath, ERM_fileOnly))
        return Difference{};
    if (source.getDataset()->getOriginalXfer() != copy.getDataset()->getOriginalXfer())
        return Difference{TagNumber{0x0002, 0x0010}};
    return firstDifference(*source.getDataset(), *copy.getDataset(), removed);
}

}  // namespace lorvane
