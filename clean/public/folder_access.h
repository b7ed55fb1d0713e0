// Folders reached through open descriptors: a name is looked up once, relative to a folder
// already open, and never through a symbolic link.
#pragma once

#include "clean/unique_fd.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

struct dirent;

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

// Whether a and b are open on one file; false if either can't be told.
bool sameFile(int a, int b);

// Writes all of bytes to fd, again after a short write or a signal; false if a write fails.
bool writeWhole(int fd, std::string_view bytes);

// Reads the folder fd is open on, taking fd over, one entry at a time ("." and ".." too),
// each given to take; false if the folder can't be read.
bool readFolder(int fd, const std::function<void(const dirent&)>& take);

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
