// Which entries of a folder a run takes, and why it passes a folder by.
#pragma once

#include <string>
#include <vector>

namespace lorvane {

struct FileSelection {
    // Shell patterns (fnmatch), each held against an entry's name, as bytes, in any letter
    // case (only ASCII letters fold): an entry whose name one matches is taken, whatever kind
    // of entry it is.
    std::vector<std::string> patterns{"*.ima"};
    bool everyFile = false;  // every regular file (or link to one) instead, whatever its name
};

// Why a folder below the source folder of a recursive run was not gone into.
enum class FolderSkip {
    LinkToFolder,  // a symbolic link to a folder: not followed
    Unreadable,    // can't be opened or read
    SeenBefore,    // the same folder again, reached through a mount: a loop
};

}  // namespace lorvane
