// Writes one synthetic image carrying every attribute lorvane-clean removes.
#pragma once

#include "corpus_presets.h"

#include <string>

namespace bench {

// UIDs shared by all files of one corpus.
struct SeriesUids {
    std::string study;
    std::string series;
};

SeriesUids newSeriesUids();

// Writes image number index of a corpus to path, explicit VR little endian, with a fresh
// SOP instance UID, an icon image sequence, a referenced image sequence with two items and
// a private block 0031,10xx. False if the file could not be written.
bool writeCorpusFile(const CorpusPreset& preset, const SeriesUids& uids, unsigned index,
                     const std::string& path);

}  // namespace bench
