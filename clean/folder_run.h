// Runs a cleaner over every "*.ima" entry of a folder.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lorvane {

// Names of the entries of folder whose names end in ".ima" in any letter case, whatever
// kind of entry they are, sorted by their bytes; nothing if the folder can't be read.
std::optional<std::vector<std::string>> findMatchingEntries(const std::string& folder);

// "folder/name", with folder used as it stands.
std::string joinPath(const std::string& folder, const std::string& name);

// Cleans one file from a source path to a destination path; true when it was saved.
using FileCleaner = std::function<bool(const std::string& sourcePath, const std::string& destPath)>;

struct FolderRunResult {
    bool sourceReadable = false;
    int matched = 0;
    int saved = 0;
};

// Lists the source folder's matching entries first, then hands each to clean with its source
// and destination paths, in order, and counts the ones saved.
FolderRunResult runFolder(const std::string& sourceFolder, const std::string& destFolder,
                          const FileCleaner& clean);

}  // namespace lorvane
