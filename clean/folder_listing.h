// Which entries of a folder, or of a whole tree of folders, a run cleans, in which order.
#pragma once

#include "folder_access.h"
#include "folder_entries.h"
#include "selection.h"

#include <cstddef>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace lorvane {


struct ListedFolder {
    std::string path;    // relative to the listed folder, which is "" and its own parent
    std::size_t parent;  // index in Listing::folders
    mode_t mode;         // its permission bits
    FileId id;           // the folder listed
};

struct ListedFile {
    std::string path;    // relative to the listed folder: "name", "folder/name"
    std::size_t folder;  // index in Listing::folders
};

struct SkippedFolder {
    std::string path;  // relative to the listed folder
    FolderSkip why;
};

struct Listing {
    std::vector<ListedFolder> folders;
    std::vector<ListedFile> files;
    std::vector<SkippedFolder> skipped;
    std::size_t passedOver = 0;  // regular files and links to them, not taken
};

// The entries of findMatchingEntries(folder, selection), as a listing of one folder.
std::optional<Listing> listFolder(int folder, const FileSelection& selection = {});

// The matching entries of the open folder top and of every folder below it: folder by
// folder, a folder's own entries in the byte order of their names, then each of its folders
// in that order. Folders are found by what they are and reached from top one name at a time
// (symbolic links to folders are skipped, not followed; staging folders passed by); other
// entries are taken as in findMatchingEntries. The folder excluded, if there is one below
// top, is passed by unseen. Nothing if top can't be read.
std::optional<Listing> listTree(int top, const std::optional<FileId>& excluded, const FileSelection& selection = {});

}  // namespace lorvane
