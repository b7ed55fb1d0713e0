#include "folder_run.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <thread>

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

int cleanEntries(const std::vector<std::string>& names, const std::string& sourceFolder,
                 const std::string& destFolder, const FileCleaner& clean, const RunOptions& options) {
    std::atomic<std::size_t> next{0};
    std::atomic<int> saved{0};
    const auto cleanUntilDone = [&] {
        while (!(options.stop && options.stop->load())) {
            const std::size_t index = next++;
            if (index >= names.size()) return;
            if (clean(joinPath(sourceFolder, names[index]), joinPath(destFolder, names[index])))
                ++saved;
        }
    };
    const auto threadCount = std::min<std::size_t>(std::max(options.jobs, 1), names.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < threadCount; ++i) threads.emplace_back(cleanUntilDone);
    cleanUntilDone();
    for (std::thread& thread : threads) thread.join();
    return saved;
}

FolderRunResult runFolder(const std::string& sourceFolder, const std::string& destFolder,
                          const FileCleaner& clean) {
    FolderRunResult result;
    const auto names = findMatchingEntries(sourceFolder);
    if (!names) return result;
    result.sourceReadable = true;
    result.matched = static_cast<int>(names->size());
    result.saved = cleanEntries(*names, sourceFolder, destFolder, clean);
    return result;
}

}  // namespace lorvane
