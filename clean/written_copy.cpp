#include "written_copy.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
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
    return current.st_gid == wanted.group || ::fchown(fd, static_cast<uid_t>(-1), wanted.group) == 0 ||
           errno == EPERM;
}

bool takeOwnership(int fd, const struct stat& current, const Ownership& wanted) {
    return takeOwnerAndGroup(fd, current, wanted) &&
           ((current.st_mode & 07777) == wanted.mode || ::fchmod(fd, wanted.mode) == 0);
}

NotSavedReason failure() { return destinationReason(errno, NotSavedReason::NotWrittenWhole); }

}  // namespace

WrittenCopy::WrittenCopy(int folder, const std::string& name)
    : fd_(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)) {
    if (fd_ < 0 || ::fstat(fd_, &info_) != 0) openError_ = errno;
}

WrittenCopy::~WrittenCopy() {
    if (fd_ >= 0) ::close(fd_);
}

NotSavedReason WrittenCopy::settle(const CopyTarget& target) {
    if (openError_ != 0) return destinationReason(openError_, NotSavedReason::NotWrittenWhole);
    if (!S_ISREG(info_.st_mode)) return NotSavedReason::NotWrittenWhole;
    struct stat existing {};
    std::optional<Ownership> replaced;
    bool replacesSource = false;
    if (::fstatat(target.folder, target.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(existing.st_mode)) {
        replaced = Ownership{existing.st_uid, existing.st_gid, static_cast<mode_t>(existing.st_mode & 0777)};
        replacesSource = target.source == idOf(existing);
    }
    const bool done =
        (!replaced || takeOwnership(fd_, info_, *replaced)) && (!replacesSource || ::fsync(fd_) == 0);
    const NotSavedReason reason = done ? NotSavedReason::None : failure();
    const int closed = ::close(fd_);
    fd_ = -1;
    return closed != 0 && done ? failure() : reason;
}

}  // namespace lorvane
