// The node's folders on disk, opened once: what it holds there survives a kill.
//   spool/       NAME.part while received, NAME.dcm once whole (not yet answered)
//   queue/       the cleaned copy, until handed to each output's outbox
//   to-folder/   cleaned copies for the folder output, named STUDY_SERIES_SOP.dcm
//   to-forward/  cleaned copies for the node forwarded to, named alike
//   quarantine/  originals that could not be cleaned, each with NAME.reason
#pragma once

#include "clean/unique_fd.h"

#include <string>
#include <vector>

namespace node {

struct StateFolders {
    lorvane::UniqueFd state;
    lorvane::UniqueFd spool;
    lorvane::UniqueFd queue;
    lorvane::UniqueFd toFolder;
    lorvane::UniqueFd toForward;
    lorvane::UniqueFd quarantine;
};

// Opens the state folder at path (made if missing) and its folders below (made as needed,
// mode 0700); false, with why, when one can't be.
bool openStateFolders(const std::string& path, StateFolders& folders, std::string& why);

// Flushes the file name in folder to disk; false on failure.
bool syncFileAt(int folder, const std::string& name);
// Flushes folder's entries to disk.
bool syncFolder(int folder);

// The names of the regular files in folder that end in suffix, sorted; staging folders and
// anything else are passed by.
std::vector<std::string> filesEndingIn(int folder, const std::string& suffix);

// Puts the file name of from under the name to in to (replacing what is there), as a second
// link when keep is set, else by a rename; the same file system. False on failure.
bool placeAt(int from, const std::string& name, int to, const std::string& toName, bool keep);

}  // namespace node
