#include "clean/own_file.h"

#include "clean/paths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lorvane {
namespace {

constexpr int kNameFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

int accessFlags(OwnFileAccess access) {
    switch (access) {
    case OwnFileAccess::Read: return O_RDONLY;
    case OwnFileAccess::Write: return O_WRONLY | O_APPEND;
    case OwnFileAccess::ReadWrite: return O_RDWR | O_APPEND;
    }
    return O_RDONLY;
}

// Whether users other than this process's may add, remove or rename names in the folder: its
// owner is another (root aside), or everyone, or a group other than this process's, may write
// into it, and it is not sticky (the kernel's protected_regular reasons the same way).
bool sharedWithOthers(const struct stat& folder) {
    if (folder.st_uid != ::geteuid() && folder.st_uid != 0) return true;
    const bool othersWrite =
        (folder.st_mode & S_IWOTH) != 0 || ((folder.st_mode & S_IWGRP) != 0 && folder.st_gid != ::getegid());
    return othersWrite && (folder.st_mode & S_ISVTX) == 0;
}

}  // namespace

OwnFile::OwnFile(const std::string& path, OwnFileAccess access) : name_(baseName(path)) { open(path, access); }

void OwnFile::open(const std::string& path, OwnFileAccess access) {
    if (name_.empty() || name_ == "." || name_ == "..") return refuse(OwnFileRefusal::SystemError, EISDIR);
    folder_ = openGivenFolder(folderOf(path));
    struct stat folder {};
    if (!folder_ || ::fstat(folder_.get(), &folder) != 0) return refuse(OwnFileRefusal::SystemError, errno);
    if (sharedWithOthers(folder)) return refuse(OwnFileRefusal::FolderShared);
    folderId_ = idOf(folder);
    const int flags = accessFlags(access) | kNameFlags;
    if (access != OwnFileAccess::Read) {
        fd_.reset(::openat(folder_.get(), name_.c_str(), flags | O_CREAT | O_EXCL, 0666));
        made_ = fd_.valid();
        if (!made_ && errno != EEXIST) return refuse(OwnFileRefusal::SystemError, errno);
    }
    if (!made_) return openExisting(flags);
    const std::optional<FileId> made = idOf(fd_.get());
    if (made) id_ = *made;
    made_ = made.has_value();
}

void OwnFile::openExisting(int flags) {
    fd_.reset(::openat(folder_.get(), name_.c_str(), flags));
    struct stat file {};
    // A pipe with no reader refuses a write-only open that may not wait (ENXIO).
    if (!fd_ && (errno == ELOOP || errno == ENXIO))
        return refuse(errno == ELOOP ? OwnFileRefusal::Link : OwnFileRefusal::NotRegular);
    if (!fd_ || ::fstat(fd_.get(), &file) != 0) return refuse(OwnFileRefusal::SystemError, errno);
    if (!S_ISREG(file.st_mode)) return refuse(OwnFileRefusal::NotRegular);
    if (file.st_uid != ::geteuid()) return refuse(OwnFileRefusal::NotOwn);
    if (file.st_nlink != 1) return refuse(OwnFileRefusal::OtherNames);
    id_ = idOf(file);
}

void OwnFile::refuse(OwnFileRefusal why, int error) {
    refusal_ = why;
    error_ = error;
    fd_.reset();
}

void OwnFile::removeIfMade() {
    struct stat now {};
    if (made_ && ::fstatat(folder_.get(), name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && idOf(now) == id_)
        ::unlinkat(folder_.get(), name_.c_str(), 0);
    made_ = false;
}

}  // namespace lorvane
