/*
 * Makes and opens the folders a node keeps its files in, and hands them back as descriptors.
 * openStateFolders() opens the top folder by path, then makes each folder below it relative to
 * that descriptor, and flushes the top folder last, so that the new entries are on disk.
 */
#include "state_folders.h"

#include "clean/folder_access.h"
#include "clean/folder_entries.h"
#include "texts/node_messages.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lorvane::node {
namespace {

lorvane::UniqueFd madeFolderAt(int parent, const char* name) {
    // A folder that already exists is no failure, so a later start opens what an earlier one made.
    if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return lorvane::UniqueFd();
    return lorvane::openFolderAt(parent, name);
}

}  // namespace

lorvane::UniqueFd madeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return lorvane::UniqueFd();
    return lorvane::openGivenFolder(path);
}

bool openStateFolders(const std::string& path, StateFolders& folders, std::string& why) {
    folders.state = madeFolder(path);
    // errno must still be that of the failed call here, so nothing may come between.
    if (!folders.state) {
        why = texts::cantUse(path, std::strerror(errno));
        return false;
    }
    const std::pair<const char*, lorvane::UniqueFd*> below[] = {
        {"spool", &folders.spool},         {"queue", &folders.queue},
        {kToFolder, &folders.toFolder},    {kToForward, &folders.toForward},
        {"quarantine", &folders.quarantine},
    };
    for (const auto& [name, fd] : below) {
        *fd = madeFolderAt(folders.state.get(), name);
        if (!*fd) {
            why = texts::cantUse(path + "/" + name, std::strerror(errno));
            return false;
        }
    }
    return syncFolder(folders.state.get());
}

bool syncFolder(int folder) { return ::fsync(folder) == 0; }

std::vector<std::string> entriesEndingIn(int folder, const std::string& suffix) {
    // Where the search gives no result, the caller gets an empty list.
    return lorvane::findMatchingEntries(folder, lorvane::FileSelection{{"*" + suffix}})
        .value_or(std::vector<std::string>{});
}

}  // namespace lorvane::node
