// --merge-reports: the report of a whole tree from the reports of its N parts (--part K/N),
// once each part's last run has finished, and the whole's checksum list.
#pragma once

#include "command_line.h"

namespace lorvane::cli {

// Checks that the reports are of one split (same SOURCE, DEST, N and options that choose or
// write the files), one for each part, each part's last run finished, and each of its files
// in that part; then writes the whole's report (a run line, the records of those last runs,
// totals) and checksum list. Returns the exit status: 0 merged with every file saved or left
// alone, 1 merged with files not saved (or the whole's files not written whole), 2 reports
// that can't be read or are not of one split, 3 parts missing or unfinished (named on
// standard error, nothing written).
int mergeReports(const MergeRequest& request);

}  // namespace lorvane::cli
