// The shapes of the benchmark corpora.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

struct CorpusPreset {
    const char* name;
    std::uint16_t rows;
    std::uint16_t columns;
    std::uint32_t frames;     // 1: a single image; more: a multi-frame image
    std::uint16_t iconBits;   // bits allocated per icon pixel: 8, or 1 to keep tiny files tiny
};

// "slice" ≈ 0.5 MB, "multiframe" ≈ 100 MB, "tiny" ≈ 4 KB; nullptr for any other name.
const CorpusPreset* findPreset(const std::string& name);

// The preset names, for usage text.
std::string presetNames();

}  // namespace bench
