// Whether a file that must be kept apart from a run, such as its report, is one of its files.
#pragma once

#include "folder_listing.h"

#include <string>

namespace lorvane {

// Whether the file open at fd is, by the kernel's own name for it, a listed file below the
// open folder sourceTop or that file's destination below destFolder.
bool namesFileOfRun(int fd, const Listing& listing, int sourceTop, const std::string& destFolder);

}  // namespace lorvane
