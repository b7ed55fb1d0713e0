#include "cleaned_copy.h"

#include "removed_attributes.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcstack.h>

namespace lorvane {
namespace {

constexpr Uint32 kMaxReadLength = 4096;  // longer values stay in the source until the save

// The toolkit's own count of the bytes it read into a sequence or an item. Never constructed.
class BytesRead : public DcmObject {
public:
    static Uint32 of(const DcmObject& object) { return (object.*&BytesRead::getTransferredBytes)(); }
};

constexpr Uint32 kItemHeaderBytes = 8;  // an item's tag and length, or a delimiter

// What a sequence's items took in the file, with their headers.
Uint32 itemBytes(DcmSequenceOfItems& sequence) {
    Uint32 bytes = 0;
    for (DcmObject* item = sequence.nextInContainer(nullptr); item; item = sequence.nextInContainer(item))
        bytes += kItemHeaderBytes + (item->ident() == EVR_pixelItem ? item->getLengthField()
                                                                    : BytesRead::of(*item));
    return bytes;
}

// A sequence of undefined length ends with its delimiter, after its items.
bool isClosed(DcmSequenceOfItems& sequence) {
    return BytesRead::of(sequence) == itemBytes(sequence) + kItemHeaderBytes;
}

bool holdsItsLength(DcmObject& container) {
    if (container.getLengthField() != DCM_UndefinedLength)
        return BytesRead::of(container) == container.getLengthField();
    return container.ident() == EVR_item || isClosed(static_cast<DcmSequenceOfItems&>(container));
}

// The toolkit's load is good for a file that ends right after the header of a sequence or of
// encapsulated pixel data, or whose item claims more bytes than there are: the rest of the
// data set is then missing, or lies inside that item. In a whole file, each sequence and item
// of defined length holds exactly its length, and each of undefined length is closed.
bool everyLengthHolds(DcmDataset& dataset) {
    const E_TransferSyntax xfer = dataset.getOriginalXfer();
    DcmStack stack;
    while (dataset.nextObject(stack, OFTrue).good()) {
        DcmObject& object = *stack.top();
        const DcmEVR kind = object.ident();
        if ((kind == EVR_SQ || kind == EVR_item) && !holdsItsLength(object)) return false;
        DcmPixelSequence* fragments = nullptr;
        if (kind == EVR_PixelData &&
            static_cast<DcmPixelData&>(object).getEncapsulatedRepresentation(xfer, nullptr, fragments).good() &&
            fragments && !isClosed(*fragments))
            return false;
    }
    return true;
}

void removeAttributes(DcmDataset& dataset) {
    for (const TagNumber& tag : kRemovedAttributes)
        dataset.findAndDeleteElement(DcmTagKey(tag.group, tag.element), OFFalse, OFFalse);
}

}  // namespace

bool writeCleanedCopy(const std::string& sourcePath, const std::string& outputPath) {
    DcmFileFormat file;
    // A load that stopped early leaves a partial data set, and values it deferred may lie
    // beyond the end of the file: such a file is never written.
    if (file.loadFile(sourcePath.c_str(), EXS_Unknown, EGL_noChange, kMaxReadLength, ERM_autoDetect)
            .bad())
        return false;
    DcmDataset& dataset = *file.getDataset();
    if (!everyLengthHolds(dataset)) return false;

    removeAttributes(dataset);
    const E_TransferSyntax xfer = dataset.getOriginalXfer();
    // EWM_fileformat keeps the meta information read from the source, bringing it up to date.
    return file.saveFile(outputPath.c_str(), xfer, EET_UndefinedLength, EGL_recalcGL, EPD_noChange,
                         0, 0, EWM_fileformat)
        .good();
}

}  // namespace lorvane
