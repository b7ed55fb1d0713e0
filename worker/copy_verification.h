// Whether a cleaned copy holds what its source held, less the removed attributes.
#pragma once

#include "clean/removed_attributes.h"

#include <optional>
#include <string>

class DcmDataset;

namespace lorvane {

struct Difference {
    std::optional<TagNumber> tag;  // the first element that differs; none when a file can't be read
};

// The first difference between the data sets of source and copy, walked element by element
// through nested sequences, items and pixel data: tags, value representations, values, the
// number of items. Not compared: group lengths, which a save recalculates, and, at the top
// level of source only, the attributes removed. A DICOMDIR's record offsets, which a save
// sets anew, must lead to the same record, by its place in the record sequence.
std::optional<Difference> firstDifference(DcmDataset& source, DcmDataset& copy, const TagList& removed);

// Loads sourcePath and copyPath afresh, each whole, and compares their data sets.
std::optional<Difference> verifyCopy(const std::string& sourcePath, const std::string& copyPath,
                                     const TagList& removed = removedAttributes());

}  // namespace lorvane
