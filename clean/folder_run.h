// Runs a cleaner over every "*.ima" entry of a folder.
#pragma once

#include <atomic>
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

struct RunOptions {
    int jobs = 1;  // more than 1: that many threads call the cleaner at once
    const std::atomic<bool>* stop = nullptr;  // once set, no further file is started
};

// Hands each named entry to clean with its source and destination paths (in order, when
// jobs is 1) and returns how many were saved.
int cleanEntries(const std::vector<std::string>& names, const std::string& sourceFolder,
                 const std::string& destFolder, const FileCleaner& clean, const RunOptions& options = {});

struct FolderRunResult {
    bool sourceReadable = false;
    int matched = 0;
    int saved = 0;
};

// Lists the source folder's matching entries first, then cleans them one after another.
FolderRunResult runFolder(const std::string& sourceFolder, const std::string& destFolder,
                          const FileCleaner& clean);

}  // namespace lorvane
