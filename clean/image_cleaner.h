// Cleans one DICOM file: the removed attributes go, everything else is written as read.
#pragma once

#include "cleaning_worker.h"
#include "staging.h"

#include "clean/file_cleaner.h"
#include "clean/file_result.h"

#include <string>

namespace lorvane {

// Loads source, removes the attributes of options.remove from the top level of its data set
// and writes the result to dest in the transfer syntax it was read in, with the toolkit's work
// done by worker and the copy written in staging, moved to dest's folder, until it is whole (a
// dry run leaves dest alone, its folder unused). dest is replaced only when the whole file was
// read and written and the source didn't change meanwhile; otherwise the source and anything
// already at dest stay exactly as they were, and the result says why.
FileResult cleanImage(CleaningWorker& worker, Staging& staging, const FileInFolder& source, const FileInFolder& dest,
                      const CleanOptions& options = {});

}  // namespace lorvane
