/*
 * Looks up corpus shapes in a fixed table by exact name; the pointers handed out refer into that
 * table and stay valid for the whole run.
 */
#include "corpus_presets.h"

#include <array>

namespace bench {
namespace {

constexpr std::array<CorpusPreset, 3> kPresets{{
    {"slice", 512, 512, 1, 8},
    {"multiframe", 512, 512, 200, 8},
    {"tiny", 32, 32, 1, 1},
}};

}  // namespace

const CorpusPreset* findPreset(const std::string& name) {
    for (const CorpusPreset& preset : kPresets)
        if (name == preset.name) return &preset;
    return nullptr;
}

std::string presetNames() {
    std::string names;
    // No separator precedes the first name: slice|multiframe|tiny.
    for (const CorpusPreset& preset : kPresets) names += std::string(names.empty() ? "" : "|") + preset.name;
    return names;
}

}  // namespace bench
