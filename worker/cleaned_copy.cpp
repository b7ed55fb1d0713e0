#include "cleaned_copy.h"

#include "copy_verification.h"
#include "toolkit_calls.h"

#include "removed_attributes.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcdict.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace lorvane {
namespace {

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

// The toolkit reads a container of defined length until its count reaches that length, and
// stops short of it only where the file ends. Reading past it is the toolkit's to judge: an
// error for an item's element, taken for a sequence's items or a directory record's elements.
bool readItsLength(DcmObject& container) { return BytesRead::of(container) >= container.getLengthField(); }

bool holdsItsLength(DcmSequenceOfItems& sequence) {
    return sequence.getLengthField() == DCM_UndefinedLength ? isClosed(sequence) : readItsLength(sequence);
}

// An item of undefined length is closed by its delimiter, which its sequence's count takes in.
bool holdsItsLength(DcmItem& item) { return item.getLengthField() == DCM_UndefinedLength || readItsLength(item); }

bool encapsulatedPixelsClosed(DcmPixelData& pixels, E_TransferSyntax xfer) {
    DcmPixelSequence* fragments = nullptr;
    return pixels.getEncapsulatedRepresentation(xfer, nullptr, fragments).bad() || !fragments ||
           isClosed(*fragments);
}

// The toolkit's load is good for a file that ends right after the header of a sequence or of
// encapsulated pixel data, or inside a sequence or item of defined length: the rest of the
// data set is then missing. In a whole file, each sequence and item (directory records
// included) of defined length was read to its length, and each of undefined length is closed.
bool everyLengthHolds(DcmItem& item, E_TransferSyntax xfer) {
    for (DcmObject* object = item.nextInContainer(nullptr); object; object = item.nextInContainer(object)) {
        if (object->ident() == EVR_PixelData && !encapsulatedPixelsClosed(static_cast<DcmPixelData&>(*object), xfer))
            return false;
        if (object->ident() != EVR_SQ) continue;
        auto& sequence = static_cast<DcmSequenceOfItems&>(*object);
        if (!holdsItsLength(sequence)) return false;
        for (DcmObject* nested = sequence.nextInContainer(nullptr); nested; nested = sequence.nextInContainer(nested)) {
            auto& nestedItem = static_cast<DcmItem&>(*nested);  // what a sequence of items holds
            if (!holdsItsLength(nestedItem) || !everyLengthHolds(nestedItem, xfer)) return false;
        }
    }
    return true;
}

bool everyLengthHolds(DcmDataset& dataset) { return everyLengthHolds(dataset, dataset.getOriginalXfer()); }

// Those of table that were there, in its order.
TagList removeAttributes(DcmDataset& dataset, const TagList& table) {
    TagList removed;
    for (const TagNumber& tag : table)
        if (dataset.findAndDeleteElement(DcmTagKey(tag.group, tag.element), OFFalse, OFFalse).good())
            removed.push_back(tag);
    return removed;
}

// The value of a top-level UID as it stands, its trailing padding left out: one holding a NUL
// keeps it, for the program to judge.
std::string uidValue(DcmDataset& dataset, const DcmTagKey& tag) {
    const char* value = nullptr;
    Uint32 length = 0;
    if (dataset.findAndGetString(tag, value, length).bad() || !value) return {};
    std::string text(value, length);
    text.erase(text.find_last_not_of(std::string(" \0", 2)) + 1);
    return text;
}

InstanceIdentity identityOf(DcmDataset& dataset) {
    return {uidValue(dataset, DCM_SOPClassUID), uidValue(dataset, DCM_SOPInstanceUID),
            uidValue(dataset, DCM_StudyInstanceUID), uidValue(dataset, DCM_SeriesInstanceUID)};
}

std::optional<TagNumber> lastTopLevelTag(DcmDataset& dataset) {
    if (dataset.card() == 0) return std::nullopt;
    const DcmTag& tag = dataset.getElement(dataset.card() - 1)->getTag();
    return TagNumber{tag.getGroup(), tag.getElement()};
}

bool canOpen(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
}

FileResult loadFailure(const OFCondition& loaded, DcmFileFormat& file, const std::string& sourcePath) {
    if (file.getMetaInfo()->card() == 0 && file.getDataset()->card() == 0)
        return notSaved(canOpen(sourcePath) ? NotSavedReason::NotDicom : NotSavedReason::SourceUnreadable);
    if (loaded != EC_StreamNotifyClient) return notSaved(NotSavedReason::Damaged);
    // Read as a bare data set, what a file without a header gives is mostly noise.
    if (file.getMetaInfo()->card() == 0) return notSaved(NotSavedReason::NotDicom);
    FileResult result = notSaved(NotSavedReason::EndsEarly);
    result.where = lastTopLevelTag(*file.getDataset());
    return result;
}

// The toolkit's condition for an output file it couldn't open, its text made from errno.
constexpr unsigned short kOutputNotOpened = 19;

// Whether the save stopped in a system call on the output: its open failed, or a write fell
// short. errno is then that call's.
bool failedOnOutput(const OFCondition& saved) {
    return saved == EC_StreamNotifyClient || (saved.module() == OFM_dcmdata && saved.code() == kOutputNotOpened);
}

bool canWrite(E_TransferSyntax xfer) { return xfer != EXS_Unknown && xfer != EXS_BigEndianImplicit; }

// Why the copy at outputPath doesn't read back whole, in the toolkit's words where it has them;
// empty when it does.
std::string readBackFault(DcmFileFormat& file, const std::string& outputPath) {
    DcmFileFormat written;
    const OFCondition loaded = toolkit::load(written, outputPath.c_str(), ERM_fileOnly);
    if (loaded.bad()) return loaded.text();
    if (!everyLengthHolds(*written.getDataset()) || written.getDataset()->card() != file.getDataset()->card())
        return "part of it is missing";
    return {};
}

// Why the save failed: the system call's error where it failed in one, else the toolkit's.
void explainSaveFailure(const OFCondition& saved, int error, E_TransferSyntax xfer, FileResult& result) {
    if (!canWrite(xfer)) {
        result.reason = NotSavedReason::UnwritableTransferSyntax;
    } else if (failedOnOutput(saved) && error != 0) {
        result.reason = destinationReason(error, NotSavedReason::NotWrittenWhole);
    } else {
        result.reason = NotSavedReason::ToolkitCantWrite;
        result.detail = saved.text();
    }
}

// The toolkit closes its output without looking at the result, so bytes still buffered then
// may be lost unseen, and it can write a copy it can't read: a saved copy must read back
// whole and, when asked, hold what the source holds.
void checkCopy(DcmFileFormat& file, const std::string& sourcePath, const std::string& outputPath, CopyMode mode,
               const TagList& removed, FileResult& result) {
    std::optional<Difference> difference;
    if (std::string fault = readBackFault(file, outputPath); !fault.empty()) {
        result.reason = NotSavedReason::CopyUnreadable;
        result.detail = std::move(fault);
    } else if (mode == CopyMode::SaveAndVerify && (difference = verifyCopy(sourcePath, outputPath, removed))) {
        result.reason = NotSavedReason::VerificationFailed;
        result.where = difference->tag;
    }
}

}  // namespace

bool dataDictionaryLoaded() { return dcmDataDict.isDictionaryLoaded(); }

FileResult saveCleanedCopy(const std::string& sourcePath, const std::string& outputPath, CopyMode mode,
                            const TagList& remove) {
    DcmFileFormat file;
    // A load that stopped early leaves a partial data set, and values it deferred may lie
    // beyond the end of the file: such a file is never written.
    const OFCondition loaded = toolkit::load(file, sourcePath.c_str());
    if (loaded.bad()) return loadFailure(loaded, file, sourcePath);
    DcmDataset& dataset = *file.getDataset();
    if (!everyLengthHolds(dataset)) return notSaved(NotSavedReason::LengthMismatch);

    FileResult result;
    result.instance = identityOf(dataset);
    result.removed = removeAttributes(dataset, remove);
    const E_TransferSyntax xfer = dataset.getOriginalXfer();
    result.transferSyntaxUid = DcmXfer(xfer).getXferID();
    const bool dryRun = mode == CopyMode::DryRun;
    errno = 0;
    const OFCondition saved = toolkit::save(file, dryRun ? "/dev/null" : outputPath.c_str(), xfer);
    if (saved.bad())
        explainSaveFailure(saved, errno, xfer, result);
    else if (!dryRun)
        checkCopy(file, sourcePath, outputPath, mode, remove, result);
    return result;
}

}  // namespace lorvane
