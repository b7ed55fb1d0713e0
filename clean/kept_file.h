// Whether a file that must be kept apart from a run, such as its report, is one of its files.
#pragma once

#include "folder_listing.h"
#include "clean/own_file.h"

namespace lorvane {

// Whether the kept file (one name, in the folder it names by id) is a listed file, or that
// file's destination below the open folder destTop (-1 while it doesn't exist): folders
// compared by device and inode.
bool isFileOfRun(const KeptFile& kept, const Listing& listing, int destTop);

}  // namespace lorvane
