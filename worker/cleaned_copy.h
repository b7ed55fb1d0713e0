// The toolkit's part of cleaning: load a file whole, remove the attributes, save a copy.
#pragma once

#include "copy_mode.h"
#include "file_result.h"

#include <string>

namespace lorvane {

// Loads sourcePath, removes those attributes of remove that it has from the top level of its
// data set (the result lists them) and saves the result to outputPath in the transfer syntax
// it was read in, as a new file with the mode the umask gives; a DICOMDIR's record offsets
// set to where its records land. Saved only when the source was loaded whole (a file without
// meta information, as a plausible data set) and the copy at outputPath reads back whole (and,
// with SaveAndVerify, holds the source's data set less what was removed); otherwise nothing
// worth keeping is at outputPath, and the result says why. A DryRun takes every step of the save but into nowhere, leaving
// outputPath alone: Saved then means that, as far as the source goes, the copy would be saved.
FileResult saveCleanedCopy(const std::string& sourcePath, const std::string& outputPath, CopyMode mode,
                           const TagList& remove);

// Whether the toolkit's data dictionary is loaded: without it, files in implicit VR would be
// written with other value representations.
bool dataDictionaryLoaded();

}  // namespace lorvane
