// The toolkit's part of cleaning: load a file whole, remove the attributes, save a copy.
#pragma once

#include "clean/copy_mode.h"
#include "clean/file_result.h"

#include <string>
#include <sys/types.h>

namespace lorvane {

// Where a copy is made: a new name in an open folder.
struct CopyPlace {
    int folder = -1;           // -1 for none (a dry run)
    std::string name;          // a plain name in folder
    mode_t permissions = 0666; // the copy's, once it reads back whole
};

// The path by which the toolkit, which opens files by name, reaches the file open as fd.
std::string pathOf(int fd);

// Loads sourcePath, removes those attributes of remove that it has from the top level of its
// data set (the result lists them) and saves the result as a new file at the copy's place
// (through pathOf its folder) in the transfer syntax it was read in; a DICOMDIR's record
// offsets set to where its records land. Saved only when the source was loaded whole (a file
// without meta information, as a plausible data set) and the copy, opened again in its
// folder, reads back whole (and, with SaveAndVerify, holds the source's data set less what
// was removed), and then has the copy's permissions; otherwise nothing worth keeping is at
// the copy's place, and the result says why. A DryRun takes every step of the save but into
// nowhere, leaving the place alone: Saved then means that, as far as the source goes, the
// copy would be saved.
FileResult saveCleanedCopy(const std::string& sourcePath, const CopyPlace& copy, CopyMode mode, const TagList& remove);

// Whether the toolkit's data dictionary is loaded: without it, files in implicit VR would be
// written with other value representations.
bool dataDictionaryLoaded();

}  // namespace lorvane
