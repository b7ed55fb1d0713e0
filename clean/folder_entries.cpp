/*
 * Gives a file a new name without replacing what already has that name, and clears staging folders
 * out of a folder. Their names are collected before the first is removed, so the folder isn't
 * changed while it is being read.
 */
#include "folder_entries.h"

#include "folder_access.h"
#include "staging.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace lorvane {
namespace {

// The staging folders in folder, as listings know them: the runner's own, mode 0700.
std::vector<std::string> stagingFoldersIn(int folder) {
    std::vector<std::string> names;
    // A new descriptor, because closedir closes the one it was given; the caller's folder stays
    // open, with its own read position.
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!dir) {
        if (listed >= 0) ::close(listed);
        return names;
    }
    while (const dirent* entry = ::readdir(dir))
        if (isStagingFolder(folder, entry->d_name)) names.push_back(entry->d_name);
    ::closedir(dir);
    return names;
}

}  // namespace

bool placeNew(int from, const std::string& name, int to, const std::string& toName, bool keep) {
    // linkat fails when toName exists, just as RENAME_NOREPLACE does, so each way leaves an
    // existing entry alone.
    if (keep) return ::linkat(from, name.c_str(), to, toName.c_str(), 0) == 0;
    if (::renameat2(from, name.c_str(), to, toName.c_str(), RENAME_NOREPLACE) == 0) return true;
    // A file system that can't rename this way: a second link, then the first one gone.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    return ::linkat(from, name.c_str(), to, toName.c_str(), 0) == 0 && ::unlinkat(from, name.c_str(), 0) == 0;
}

void removeStagingFolders(int folder) {
    const FileSelection everything{{}, true};
    for (const std::string& name : stagingFoldersIn(folder)) {
        const UniqueFd staging = openFolderAt(folder, name);
        if (!staging) continue;
        // The selection takes regular files and links to anything but a folder. A staging folder
        // that holds a subfolder is therefore not empty afterwards, and the removal below leaves
        // it in place.
        for (const std::string& copy : findMatchingEntries(staging.get(), everything).value_or(std::vector<std::string>{}))
            ::unlinkat(staging.get(), copy.c_str(), 0);
        ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
    }
}

}  // namespace lorvane
