#include "folder_run.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>

namespace lorvane {
namespace {

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Names are bytes: only ASCII letters fold, whatever the locale.
bool matchesImaPattern(const char* name) {
    static constexpr char kSuffix[] = ".ima";
    const std::size_t suffixLength = sizeof kSuffix - 1;
    const std::size_t length = std::strlen(name);
    if (length < suffixLength) return false;
    return std::equal(kSuffix, kSuffix + suffixLength, name + length - suffixLength,
                      [](char wanted, char actual) { return wanted == asciiLower(actual); });
}

}  // namespace

std::optional<std::vector<std::string>> findMatchingEntries(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
        if (matchesImaPattern(entry->d_name)) names.emplace_back(entry->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::string joinPath(const std::string& folder, const std::string& name) {
    return folder + "/" + name;
}

FolderRunResult runFolder(const std::string& sourceFolder, const std::string& destFolder,
                          const FileCleaner& clean) {
    FolderRunResult result;
    const auto names = findMatchingEntries(sourceFolder);
    if (!names) return result;
    result.sourceReadable = true;
    result.matched = static_cast<int>(names->size());
    for (const std::string& name : *names)
        if (clean(joinPath(sourceFolder, name), joinPath(destFolder, name))) ++result.saved;
    return result;
}

}  // namespace lorvane
