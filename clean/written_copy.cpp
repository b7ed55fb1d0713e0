/*
 * Opens a finished copy on demand and gives it the owner, group and permission bits of the regular
 * file it is about to replace. replace() looks at the file under the target's name, decides
 * whether its ownership passes on, then works through the one descriptor that fd() opens and the
 * destructor closes. Errors travel in errno from the failing call to failure(), so nothing that
 * could change errno may come between them.
 */
#include "written_copy.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace lorvane {
namespace {

struct Ownership {
    uid_t owner;
    gid_t group;
    mode_t mode;
};

// Owner and group of the replaced file where allowed: both, else the group alone, else
// neither (this process's own then stay). Any other failure fails.
bool takeOwnerAndGroup(int fd, const struct stat& current, const Ownership& wanted) {
    if (current.st_uid == wanted.owner && current.st_gid == wanted.group) return true;
    if (::fchown(fd, wanted.owner, wanted.group) == 0) return true;
    if (errno != EPERM) return false;
    // An owner of -1 leaves the owner as it is, so this asks for the group alone.
    return current.st_gid == wanted.group || ::fchown(fd, static_cast<uid_t>(-1), wanted.group) == 0 ||
           errno == EPERM;
}

bool takeOwnership(int fd, const Ownership& wanted) {
    struct stat current {};
    // Compared over 07777 though the wanted mode has only 0777 bits: a copy at 04644 differs from
    // 0644 and gets the fchmod.
    return ::fstat(fd, &current) == 0 && takeOwnerAndGroup(fd, current, wanted) &&
           ((current.st_mode & 07777) == wanted.mode || ::fchmod(fd, wanted.mode) == 0);
}

NotSavedReason failure() { return destinationReason(errno, NotSavedReason::NotWrittenWhole); }

}  // namespace

WrittenCopy::~WrittenCopy() {
    if (fd_ >= 0) ::close(fd_);
}

int WrittenCopy::fd() {
    if (fd_ < 0 && openError_ == 0) {
        fd_ = ::openat(copy_.folder, copy_.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) openError_ = errno;
    }
    // A failed open is not tried again; later calls give back its errno.
    if (fd_ < 0) errno = openError_;
    return fd_;
}

NotSavedReason WrittenCopy::replace(const CopyTarget& target, const CopySource& source) {
    struct stat existing {};
    if (::fstatat(target.folder, target.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(existing.st_mode))
        return NotSavedReason::None;
    const bool replacesSource = source.id == idOf(existing);
    if (!replacesSource && existing.st_uid != source.owner) return NotSavedReason::None;
    const Ownership replaced{existing.st_uid, existing.st_gid, static_cast<mode_t>(existing.st_mode & 0777)};
    const bool done = fd() >= 0 && takeOwnership(fd_, replaced) && (!replacesSource || ::fsync(fd_) == 0);
    return done ? NotSavedReason::None : failure();
}

}  // namespace lorvane
