// The node's folders on disk, opened once: what it holds there survives a kill. See
// entry_names.h for the names.
//   spool/       STEM_CLASS_INSTANCE.part while received, .dcm once whole (not yet answered)
//   queue/       the cleaned copy under the spool's name, until handed to each output's outbox
//   to-folder/   cleaned copies for the folder output
//   to-forward/  cleaned copies for the node forwarded to
//   quarantine/  what could not be passed on, each with its reason
//   OUTBOX.last-error  the time and reason of an output's last failed try
#pragma once

#include "clean/unique_fd.h"

#include <string>
#include <vector>

namespace lorvane::node {

struct StateFolders {
    lorvane::UniqueFd state;
    lorvane::UniqueFd spool;
    lorvane::UniqueFd queue;
    lorvane::UniqueFd toFolder;
    lorvane::UniqueFd toForward;
    lorvane::UniqueFd quarantine;
};

inline constexpr char kToFolder[] = "to-folder";
inline constexpr char kToForward[] = "to-forward";

// Opens the state folder at path (made if missing) and its folders below (made as needed,
// mode 0700); false, with why, when one can't be.
bool openStateFolders(const std::string& path, StateFolders& folders, std::string& why);

// The folder at path, made (mode 0700) if missing; invalid, errno set, when it can't be.
lorvane::UniqueFd madeFolder(const std::string& path);

// Flushes folder's entries to disk.
bool syncFolder(int folder);

// The names of the entries of folder that end in suffix, sorted; staging folders passed by.
std::vector<std::string> entriesEndingIn(int folder, const std::string& suffix);

}  // namespace lorvane::node
