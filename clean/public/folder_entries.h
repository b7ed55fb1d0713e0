// The core's handling of a folder's entries, for front ends that keep folders of their own
// beside the copies the core writes: listed as a run lists them, placed without replacing,
// and the staging folders a killed cleaner left removed.
#pragma once

#include "selection.h"

#include <optional>
#include <string>
#include <vector>

namespace lorvane {

// Names of the entries of the open folder that selection takes, sorted by their bytes;
// nothing if it can't be read. Staging folders' names are passed by.
std::optional<std::vector<std::string>> findMatchingEntries(int folder, const FileSelection& selection = {});

// Gives the file name in the open folder from the name toName in the open folder to, as a
// second link when keep is set, else by a rename; never in place of an entry already there
// (errno EEXIST then). Both folders on one file system. False, errno set, on failure.
bool placeNew(int from, const std::string& name, int to, const std::string& toName, bool keep);

// Removes the staging folders in the open folder, with what is in them: the leftovers of
// cleaners killed while writing there. Only while no cleaner writes into it.
void removeStagingFolders(int folder);

}  // namespace lorvane
