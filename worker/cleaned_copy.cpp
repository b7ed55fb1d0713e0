#include "cleaned_copy.h"

#include "bare_data_set.h"
#include "copy_verification.h"
#include "descriptor_stream.h"
#include "directory_records.h"
#include "toolkit_calls.h"

#include "clean/removed_attributes.h"
#include "clean/unique_fd.h"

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
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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

// A container of defined length read exactly to it: whatever ends with it ends where it should.
bool endsAtItsLength(DcmObject& container) {
    return container.getLengthField() != DCM_UndefinedLength && BytesRead::of(container) == container.getLengthField();
}

// The last of a container's sequences or items may stop short of its own length where the
// file ends exactly at the end of the container's, as the toolkit then reads it.
bool holdsItsLength(DcmObject& object, bool endsWithWholeContainer) {
    if (object.getLengthField() == DCM_UndefinedLength)
        return object.ident() != EVR_SQ || isClosed(static_cast<DcmSequenceOfItems&>(object));
    return readItsLength(object) || endsWithWholeContainer;
}

bool encapsulatedPixelsClosed(DcmPixelData& pixels, E_TransferSyntax xfer) {
    DcmPixelSequence* fragments = nullptr;
    return pixels.getEncapsulatedRepresentation(xfer, nullptr, fragments).bad() || !fragments ||
           isClosed(*fragments);
}

// The toolkit's load is good for a file that ends right after the header of a sequence or of
// encapsulated pixel data, or inside a sequence or item of defined length: the rest of the
// data set is then missing. In a whole file, each sequence and item (directory records
// included) of defined length was read to its length, or is the last of one read exactly to
// its own; each of undefined length is closed.
bool everyLengthHolds(DcmItem& item, E_TransferSyntax xfer) {
    const bool itemEndsAtItsLength = item.ident() != EVR_dataset && endsAtItsLength(item);
    for (DcmObject* object = item.nextInContainer(nullptr); object; object = item.nextInContainer(object)) {
        if (object->ident() == EVR_PixelData && !encapsulatedPixelsClosed(static_cast<DcmPixelData&>(*object), xfer))
            return false;
        if (object->ident() != EVR_SQ) continue;
        auto& sequence = static_cast<DcmSequenceOfItems&>(*object);
        const bool lastElement = !item.nextInContainer(object);
        if (!holdsItsLength(sequence, lastElement && itemEndsAtItsLength)) return false;
        const bool sequenceEndsAtItsLength = endsAtItsLength(sequence);
        for (DcmObject* nested = sequence.nextInContainer(nullptr); nested; nested = sequence.nextInContainer(nested)) {
            auto& nestedItem = static_cast<DcmItem&>(*nested);  // what a sequence of items holds
            const bool lastItem = !sequence.nextInContainer(nested);
            if (!holdsItsLength(nestedItem, lastItem && sequenceEndsAtItsLength) || !everyLengthHolds(nestedItem, xfer))
                return false;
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

// The value of a UID as it stands, its trailing padding left out: one holding a NUL keeps it,
// for the program to judge.
std::string uidValue(DcmElement& element) {
    char* value = nullptr;
    Uint32 length = 0;
    if (element.getString(value, length).bad() || !value) return {};
    std::string text(value, length);
    text.erase(text.find_last_not_of(std::string(" \0", 2)) + 1);
    return text;
}

// The top-level UIDs, found in one walk over the data set in its tag order, where a search for
// each would walk it again.
InstanceIdentity identityOf(DcmDataset& dataset) {
    InstanceIdentity identity;
    const std::pair<DcmTagKey, std::string*> uids[] = {{DCM_SOPClassUID, &identity.sopClassUid},
                                                       {DCM_SOPInstanceUID, &identity.sopInstanceUid},
                                                       {DCM_StudyInstanceUID, &identity.studyInstanceUid},
                                                       {DCM_SeriesInstanceUID, &identity.seriesInstanceUid}};
    const auto* wanted = std::begin(uids);
    for (DcmObject* object = dataset.nextInContainer(nullptr); object && wanted != std::end(uids);
         object = dataset.nextInContainer(object)) {
        const DcmTagKey tag = object->getTag();
        while (wanted != std::end(uids) && wanted->first < tag) ++wanted;
        if (wanted != std::end(uids) && wanted->first == tag) *(wanted++)->second = uidValue(static_cast<DcmElement&>(*object));
    }
    return identity;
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

FileResult notDicom(const std::string& sourcePath) {
    FileResult result = notSaved(NotSavedReason::NotDicom);
    result.detail = whatIsThere(sourcePath);
    return result;
}

bool hasHeader(DcmFileFormat& file) { return file.getMetaInfo()->card() > 0; }

FileResult loadFailure(const OFCondition& loaded, DcmFileFormat& file, const std::string& sourcePath) {
    if (!hasHeader(file) && file.getDataset()->card() == 0 && !canOpen(sourcePath))
        return notSaved(NotSavedReason::SourceUnreadable);
    // Read as a bare data set, what a file without a header gives is mostly noise.
    if (!hasHeader(file)) return notDicom(sourcePath);
    if (loaded != EC_StreamNotifyClient) return notSaved(NotSavedReason::Damaged);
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

// The toolkit closes its output without looking at the result: a save it calls good may still
// have lost its last bytes, with the error of that close's write left in errno.
bool lostForWantOfSpace(int error) {
    return destinationReason(error, NotSavedReason::None) == NotSavedReason::NoSpace;
}

bool canWrite(E_TransferSyntax xfer) { return xfer != EXS_Unknown && xfer != EXS_BigEndianImplicit; }

// Why the copy open as copyFd doesn't read back whole, in the toolkit's words where it has them;
// empty when it does.
std::string readBackFault(DcmFileFormat& file, int copyFd) {
    DcmFileFormat written;
    const OFCondition loaded = loadFromDescriptor(written, copyFd, toolkit::kMaxReadLength, ERM_fileOnly);
    if (loaded.bad()) return loaded.text();
    DcmDataset& copy = *written.getDataset();
    if (!everyLengthHolds(copy) || copy.card() != file.getDataset()->card()) return "part of it is missing";
    DcmSequenceOfItems* records = directoryRecords(copy);
    if (records && !offsetsLeadToRecords(copy, *records)) return "a record offset leads to no record";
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
// whole and, when asked, hold what the source holds. Such a copy then gets its permissions.
void checkCopy(DcmFileFormat& file, const std::string& sourcePath, const CopyPlace& copy, const std::string& copyPath,
               CopyMode mode, const TagList& removed, FileResult& result) {
    const UniqueFd written(::openat(copy.folder, copy.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    std::string fault = written ? readBackFault(file, written.get()) : std::strerror(errno);
    std::optional<Difference> difference;
    if (!fault.empty()) {
        result.reason = NotSavedReason::CopyUnreadable;
        result.detail = std::move(fault);
    } else if (mode == CopyMode::SaveAndVerify && (difference = verifyCopy(sourcePath, copyPath, removed))) {
        result.reason = NotSavedReason::VerificationFailed;
        result.where = difference->tag;
    } else if (::fchmod(written.get(), copy.permissions) != 0) {
        result.reason = destinationReason(errno, NotSavedReason::NotWrittenWhole);
    }
}

}  // namespace

bool dataDictionaryLoaded() { return dcmDataDict.isDictionaryLoaded(); }

std::string pathOf(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

FileResult saveCleanedCopy(const std::string& sourcePath, const CopyPlace& copy, CopyMode mode, const TagList& remove) {
    DcmFileFormat file;
    // A load that stopped early leaves a partial data set, and values it deferred may lie
    // beyond the end of the file: such a file is never written.
    const OFCondition loaded = toolkit::load(file, sourcePath.c_str());
    if (loaded.bad()) return loadFailure(loaded, file, sourcePath);
    DcmDataset& dataset = *file.getDataset();
    if (!hasHeader(file) && !isPlausibleDataSet(dataset)) return notDicom(sourcePath);
    if (!everyLengthHolds(dataset)) return notSaved(NotSavedReason::LengthMismatch);

    FileResult result;
    result.instance = identityOf(dataset);
    result.removed = removeAttributes(dataset, remove);
    const E_TransferSyntax xfer = dataset.getOriginalXfer();
    result.transferSyntaxUid = DcmXfer(xfer).getXferID();
    DcmSequenceOfItems* records = canWrite(xfer) ? directoryRecords(dataset) : nullptr;
    if (records && !setRecordOffsets(file, *records, xfer)) {
        result.reason = NotSavedReason::RecordOffsetDangling;
        return result;
    }
    const bool dryRun = mode == CopyMode::DryRun;
    // Made new by the toolkit's own open: a file it would truncate instead is, on some file
    // systems, written out to disk when closed.
    const std::string copyPath = dryRun ? "/dev/null" : pathOf(copy.folder) + "/" + copy.name;
    errno = 0;
    const OFCondition saved = toolkit::save(file, copyPath.c_str(), xfer);
    const int saveError = errno;
    if (saved.bad())
        explainSaveFailure(saved, saveError, xfer, result);
    else if (!dryRun && lostForWantOfSpace(saveError))
        result.reason = NotSavedReason::NoSpace;
    else if (!dryRun)
        checkCopy(file, sourcePath, copy, copyPath, mode, remove, result);
    return result;
}

}  // namespace lorvane
