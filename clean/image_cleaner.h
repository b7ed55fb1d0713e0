// Cleans one DICOM file: the removed attributes go, everything else is written as read.
#pragma once

#include <string>

namespace lorvane {

enum class CleanOutcome { Saved, NotSaved };

// Loads sourcePath, removes the attributes of kRemovedAttributes from the top level of its
// data set and writes the result to destPath in the transfer syntax it was read in.
// destPath is replaced only when the whole file was read and written; otherwise the source
// and anything already at destPath stay exactly as they were. The toolkit's work runs in a
// worker process of the calling thread, so a file that crashes it is only not saved.
CleanOutcome cleanImage(const std::string& sourcePath, const std::string& destPath);

}  // namespace lorvane
