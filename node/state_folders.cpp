#include "state_folders.h"

#include "clean/folder_access.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace node {
namespace {

lorvane::UniqueFd madeFolderAt(int parent, const char* name) {
    if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return lorvane::UniqueFd();
    return lorvane::openFolderAt(parent, name);
}

}  // namespace

bool openStateFolders(const std::string& path, StateFolders& folders, std::string& why) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        why = path + ": " + std::strerror(errno);
        return false;
    }
    folders.state = lorvane::openGivenFolder(path);
    if (!folders.state) {
        why = path + ": " + std::strerror(errno);
        return false;
    }
    const std::pair<const char*, lorvane::UniqueFd*> below[] = {
        {"spool", &folders.spool},         {"queue", &folders.queue},
        {"to-folder", &folders.toFolder},  {"to-forward", &folders.toForward},
        {"quarantine", &folders.quarantine},
    };
    for (const auto& [name, fd] : below) {
        *fd = madeFolderAt(folders.state.get(), name);
        if (!*fd) {
            why = path + "/" + name + ": " + std::strerror(errno);
            return false;
        }
    }
    return syncFolder(folders.state.get());
}

bool syncFileAt(int folder, const std::string& name) {
    const lorvane::UniqueFd file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    return file && ::fsync(file.get()) == 0;
}

bool syncFolder(int folder) { return ::fsync(folder) == 0; }

std::vector<std::string> filesEndingIn(int folder, const std::string& suffix) {
    std::vector<std::string> names;
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) return names;
    DIR* dir = ::fdopendir(listed);
    if (!dir) {
        ::close(listed);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool placeAt(int from, const std::string& name, int to, const std::string& toName, bool keep) {
    if (!keep) return ::renameat(from, name.c_str(), to, toName.c_str()) == 0;
    const std::string linked = toName + ".link";
    ::unlinkat(to, linked.c_str(), 0);
    if (::linkat(from, name.c_str(), to, linked.c_str(), 0) != 0) return false;
    return ::renameat(to, linked.c_str(), to, toName.c_str()) == 0;
}

}  // namespace node
