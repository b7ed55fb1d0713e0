// A DICOMDIR's records are reached through offsets, each counted from the file's first byte
// to the item of a record: a copy written anew holds its records elsewhere, and its offsets
// must be set to where they land.
#pragma once

#include <dcmtk/dcmdata/dcfilefo.h>

#include <cstddef>
#include <optional>
#include <unordered_map>

class DcmSequenceOfItems;

namespace lorvane {

// The directory record sequence of a DICOMDIR's data set; null for any other data set, which
// costs a look at its first element.
DcmSequenceOfItems* directoryRecords(DcmDataset& dataset);

// Whether tag is one of the offsets that lead to a record: of the first and last record of
// the root, and in a record, of the next one, of its lower level and of its multi-referenced
// file's record.
bool isRecordOffset(const DcmTagKey& tag);

// Where the toolkit read each record of records: its offset in the file, and its index.
class RecordPlaces {
public:
    explicit RecordPlaces(DcmSequenceOfItems& records);
    // The index of the record that offset leads to; none for 0 and for an offset that leads
    // to no record.
    std::optional<std::size_t> recordAt(Uint32 offset) const;

private:
    std::unordered_map<Uint32, std::size_t> indexAt_;
};

// Sets each offset of the DICOMDIR file, whose records read from its source are records, to
// where its record lands in the copy that toolkit::save writes in xfer; offsets of 0 (none)
// stay. False, with offsets left half set, when an offset leads to no record of the source.
bool setRecordOffsets(DcmFileFormat& file, DcmSequenceOfItems& records, E_TransferSyntax xfer);

// Whether each offset of a DICOMDIR read from a file, records its record sequence, leads to
// one of its records.
bool offsetsLeadToRecords(DcmDataset& dataset, DcmSequenceOfItems& records);

}  // namespace lorvane
