// Paths as the cleaner builds them: byte strings, "/" between folder and name.
#pragma once

#include <optional>
#include <string>

namespace lorvane {

// Folder part of a path: "a/b" gives "a", "/b" gives "/", "b" gives ".".
std::string folderOf(const std::string& path);

// Name part of a path: "a/b" gives "b", "b" gives "b".
std::string baseName(const std::string& path);

// "folder/name", with folder used as it stands.
std::string joinPath(const std::string& folder, const std::string& name);

// What the symbolic link at link leads to, as it reads; nothing if it can't be read.
std::optional<std::string> pathOfLink(const std::string& link);

// The mount point of the file system that holds the existing folder at path: the last folder,
// going up from it, on the same device; path itself where it can't be looked at.
std::string mountPointOf(const std::string& path);

// The folder holding this program's executable.
std::string ownExecutableFolder();

}  // namespace lorvane
