// A file without a DICOM header (no preamble and meta information) is read by the toolkit as a
// bare data set, and from nearly any bytes makes something: only a data set whose elements are
// all plausible is taken as one.
#pragma once

#include <string>

class DcmDataset;

namespace lorvane {

// Whether every top-level element of a data set read without meta information is one a data
// set holds: of a group at or above 0008, public and known to the data dictionary, a group
// length, or private: a private creator, or an element of a block whose creator is there.
bool isPlausibleDataSet(DcmDataset& dataset);

// What the file at path holds that is not a DICOM file, in a few words that show none of its
// content: "empty", "text", or "begins XX XX XX XX" (its first bytes, in hexadecimal).
std::string whatIsThere(const std::string& path);

}  // namespace lorvane
