// Folders reached through open descriptors: a name is looked up once, relative to a folder
// already open, and never through a symbolic link.
#pragma once

#include "unique_fd.h"

#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace lorvane {

// Which file a name leads to.
struct FileId {
    dev_t device;
    ino_t inode;

    bool operator==(const FileId& other) const { return device == other.device && inode == other.inode; }
    bool operator!=(const FileId& other) const { return !(*this == other); }
    bool operator<(const FileId& other) const {
        return device != other.device ? device < other.device : inode < other.inode;
    }
};

inline FileId idOf(const struct stat& info) { return {info.st_dev, info.st_ino}; }

// A file by its name in an open folder.
struct FileInFolder {
    int folder;
    const std::string& name;
};

// The file fd is open on; nothing if fstat fails.
std::optional<FileId> idOf(int fd);

// The folder name in folder, not followed if a symbolic link (errno ELOOP or ENOTDIR then).
UniqueFd openFolderAt(int folder, const std::string& name);

// The folder at relativePath ("a/b", "" for top itself) below top, one name at a time, none
// of them followed if a symbolic link.
UniqueFd openFolderBelow(int top, const std::string& relativePath);

// The folder at a path the user gave, followed as the user wrote it.
UniqueFd openGivenFolder(const std::string& path);

// Whether the folder open at inner lies inside (or is) the folder whose id is outer, going
// up through "..".
bool liesInside(int inner, const FileId& outer);

}  // namespace lorvane
