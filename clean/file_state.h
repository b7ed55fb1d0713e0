// The state of files reached by their names in open folders, and whether a file saved by an
// earlier run is still as that run left it.
#pragma once

#include "clean/file_result.h"

#include <optional>
#include <string>
#include <sys/stat.h>

namespace lorvane {

FileState stateOf(const struct stat& info);

// What name in the open folder leads to now; flags as fstatat's (AT_SYMLINK_NOFOLLOW).
std::optional<FileState> stateAt(int folder, const std::string& name, int flags);

// Whether the file name, saved as earlier tells (its sourceState and outputState), needs no
// clean: its destination in destFolder is still the copy then moved there, and its source in
// sourceFolder still the file then cleaned, or that very copy (cleaned in place).
bool stillAsSaved(const FileResult& earlier, int sourceFolder, int destFolder, const std::string& name);

}  // namespace lorvane
