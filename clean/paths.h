// Paths as the cleaner builds them: byte strings, "/" between folder and name.
#pragma once

#include <string>

namespace lorvane {

// Folder part of a path: "a/b" gives "a", "/b" gives "/", "b" gives ".".
std::string folderOf(const std::string& path);

// "folder/name", with folder used as it stands.
std::string joinPath(const std::string& folder, const std::string& name);

// The folder holding this program's executable.
std::string ownExecutableFolder();

}  // namespace lorvane
