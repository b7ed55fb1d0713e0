// The toolkit's part of cleaning: load a file whole, remove the attributes, save a copy.
#pragma once

#include <string>

namespace lorvane {

// Loads sourcePath, removes kRemovedAttributes from the top level of its data set and saves
// the result to outputPath in the transfer syntax it was read in. False, and nothing worth
// keeping at outputPath, when the source could not be loaded whole or the save failed.
bool writeCleanedCopy(const std::string& sourcePath, const std::string& outputPath);

}  // namespace lorvane
