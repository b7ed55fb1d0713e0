/*
 * Turns the byte offsets that link a DICOMDIR's records into record indexes and back, so that a
 * copy's links can be set before it is saved. directoryRecords finds the sequence that the other
 * functions take. Two lists in the same record order meet in setRecordOffsets: where each record
 * was read, and where it will be written. The checking and the setting share one walk over the
 * offsets, which stops at the first one refused.
 */
#include "directory_records.h"

#include "toolkit_calls.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcdirrec.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace lorvane {
namespace {

const DcmTagKey kRootOffsets[] = {DCM_OffsetOfTheFirstDirectoryRecordOfTheRootDirectoryEntity,
                                  DCM_OffsetOfTheLastDirectoryRecordOfTheRootDirectoryEntity};
const DcmTagKey kRecordOffsets[] = {DCM_OffsetOfTheNextDirectoryRecord,
                                    DCM_OffsetOfReferencedLowerLevelDirectoryEntity,
                                    DCM_RETIRED_MRDRDirectoryRecordOffset};

// Calls visit(element, value) for each offset of tags in item that has a value, while it
// returns true; whether it always did.
template <typename Visit, std::size_t N>
bool everyOffsetOf(DcmItem& item, const DcmTagKey (&tags)[N], Visit& visit) {
    for (const DcmTagKey& tag : tags) {
        DcmElement* element = nullptr;
        Uint32 value = 0;
        // An offset that is absent, empty or unreadable is passed over and doesn't fail the walk.
        if (item.findAndGetElement(tag, element, OFFalse).good() && element->getLength() >= sizeof value &&
            element->getUint32(value).good() && !visit(*element, value))
            return false;
    }
    return true;
}

// The same for every offset of a DICOMDIR.
template <typename Visit>
bool everyOffset(DcmDataset& dataset, DcmSequenceOfItems& records, Visit visit) {
    if (!everyOffsetOf(dataset, kRootOffsets, visit)) return false;
    for (DcmObject* record = records.nextInContainer(nullptr); record; record = records.nextInContainer(record))
        if (!everyOffsetOf(static_cast<DcmItem&>(*record), kRecordOffsets, visit)) return false;
    return true;
}

// Where each record lands in the copy: after the preamble, the meta information and the data
// set's elements before the record sequence, each as long as the toolkit's save will write it.
std::vector<Uint32> placesInCopy(DcmFileFormat& file, DcmSequenceOfItems& records, E_TransferSyntax xfer) {
    DcmDataset& dataset = *file.getDataset();
    // Both calls can change the lengths summed below, so they come first. An element added or
    // removed after this would move the records away from the places computed.
    file.validateMetaInfo(xfer, toolkit::kSavedFileFormat);
    dataset.computeGroupLengthAndPadding(toolkit::kSavedGroupLengths, toolkit::kSavedPadding, xfer,
                                         toolkit::kSavedLengths);
    Uint32 place = file.getMetaInfo()->calcElementLength(xfer, toolkit::kSavedLengths);
    // Ends only on meeting records, which must therefore be the data set's own sequence.
    for (DcmObject* element = dataset.nextInContainer(nullptr); element != &records;
         element = dataset.nextInContainer(element))
        place += element->calcElementLength(xfer, toolkit::kSavedLengths);
    // The sequence's header is 12 bytes in explicit VR, 8 in implicit.
    place += DcmXfer(xfer).sizeofTagHeader(EVR_SQ);
    std::vector<Uint32> places;
    for (DcmObject* record = records.nextInContainer(nullptr); record; record = records.nextInContainer(record)) {
        // Taken before the record's length is added, as an offset points to the start of the item:
        // a first record at 400 that takes 120 bytes puts the second at 520.
        places.push_back(place);
        place += record->calcElementLength(xfer, toolkit::kSavedLengths);
    }
    return places;
}

}  // namespace

DcmSequenceOfItems* directoryRecords(DcmDataset& dataset) {
    const DcmObject* first = dataset.nextInContainer(nullptr);
    // Elements stand in tag order, so a first element in group 0008 already rules out the
    // sequence, which is in group 0004.
    if (!first || first->getTag().getGroup() > DCM_DirectoryRecordSequence.getGroup()) return nullptr;
    DcmSequenceOfItems* records = nullptr;
    if (dataset.findAndGetSequence(DCM_DirectoryRecordSequence, records).bad() || !records) return nullptr;
    // RecordPlaces casts each item to a directory record, which holds only if this check passed.
    for (DcmObject* record = records->nextInContainer(nullptr); record; record = records->nextInContainer(record))
        if (record->ident() != EVR_dirRecord) return nullptr;
    return records;
}

bool isRecordOffset(const DcmTagKey& tag) {
    const auto is = [&](const DcmTagKey& offset) { return tag == offset; };
    return std::any_of(std::begin(kRootOffsets), std::end(kRootOffsets), is) ||
           std::any_of(std::begin(kRecordOffsets), std::end(kRecordOffsets), is);
}

RecordPlaces::RecordPlaces(DcmSequenceOfItems& records) {
    std::size_t index = 0;
    // Should two records give the same offset, the first keeps it; the index still advances, in
    // step with placesInCopy.
    for (DcmObject* record = records.nextInContainer(nullptr); record; record = records.nextInContainer(record))
        indexAt_.emplace(static_cast<DcmDirectoryRecord&>(*record).getFileOffset(), index++);
}

std::optional<std::size_t> RecordPlaces::recordAt(Uint32 offset) const {
    const auto found = indexAt_.find(offset);
    if (offset == 0 || found == indexAt_.end()) return std::nullopt;
    return found->second;
}

bool setRecordOffsets(DcmFileFormat& file, DcmSequenceOfItems& records, E_TransferSyntax xfer) {
    const RecordPlaces read(records);
    const std::vector<Uint32> written = placesInCopy(file, records, xfer);
    return everyOffset(*file.getDataset(), records, [&](DcmElement& element, Uint32 value) {
        if (value == 0) return true;
        const auto record = read.recordAt(value);
        // If the source's offset 400 was that of the record with index 2, the element gets
        // written[2]. One number replaces another of the same size, so the places computed stay
        // right.
        return record && element.putUint32(written[*record]).good();
    });
}

bool offsetsLeadToRecords(DcmDataset& dataset, DcmSequenceOfItems& records) {
    const RecordPlaces places(records);
    return everyOffset(dataset, records,
                       [&](DcmElement&, Uint32 value) { return value == 0 || places.recordAt(value).has_value(); });
}

}  // namespace lorvane
