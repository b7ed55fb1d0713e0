#include "staged_file.h"

#include "paths.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lorvane {
namespace {

// 64 random bits: a name no other run, even one into the same folder, will pick.
std::string randomHex16() {
    unsigned char bytes[8] = {};
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return {};
    char text[17];
    for (std::size_t i = 0; i < sizeof bytes; ++i) std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
    return text;
}

struct Ownership {
    uid_t owner;
    gid_t group;
    mode_t mode;
};

// Owner and group of the replaced file where allowed: both, else the group alone, else
// neither (this process's own then stay). Any other failure fails.
bool takeOwnership(int fd, const struct stat& current, const Ownership& wanted) {
    if (current.st_uid == wanted.owner && current.st_gid == wanted.group) return true;
    if (::fchown(fd, wanted.owner, wanted.group) == 0) return true;
    if (errno != EPERM) return false;
    return current.st_gid == wanted.group || ::fchown(fd, static_cast<uid_t>(-1), wanted.group) == 0 ||
           errno == EPERM;
}

NotSavedReason failure(NotSavedReason otherwise) { return destinationReason(errno, otherwise); }

// Owner, group and mode set, and on disk when asked; closes fd.
NotSavedReason finish(int fd, const std::optional<Ownership>& replaced, mode_t newFileMode, bool flush) {
    struct stat current {};
    const mode_t mode = replaced ? replaced->mode : newFileMode;
    bool done = ::fstat(fd, &current) == 0 && S_ISREG(current.st_mode) &&
                (!replaced || takeOwnership(fd, current, *replaced)) &&
                ((current.st_mode & 07777) == mode || ::fchmod(fd, mode) == 0) && (!flush || ::fsync(fd) == 0);
    const NotSavedReason reason = done ? NotSavedReason::None : failure(NotSavedReason::NotWrittenWhole);
    if (::close(fd) != 0 && done) return failure(NotSavedReason::NotWrittenWhole);
    return reason;
}

}  // namespace

std::optional<StagedFile> StagedFile::reserve(const std::string& targetPath) {
    const std::string random = randomHex16();
    if (random.empty()) return std::nullopt;
    return StagedFile(folderOf(targetPath) + "/.lorvane-" + random + ".tmp", targetPath);
}

StagedFile::StagedFile(std::string tempPath, std::string targetPath)
    : tempPath_(std::move(tempPath)), targetPath_(std::move(targetPath)) {}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : tempPath_(std::move(other.tempPath_)),
      targetPath_(std::move(other.targetPath_)),
      pending_(other.pending_) {
    other.pending_ = false;
}

StagedFile::~StagedFile() {
    if (pending_) ::unlink(tempPath_.c_str());
}

NotSavedReason StagedFile::commit(const std::optional<FileId>& original, mode_t newFileMode) {
    struct stat target {};
    std::optional<Ownership> replaced;
    bool replacesOriginal = false;
    if (::lstat(targetPath_.c_str(), &target) == 0 && S_ISREG(target.st_mode)) {
        replaced = Ownership{target.st_uid, target.st_gid, static_cast<mode_t>(target.st_mode & 0777)};
        replacesOriginal = original && original->device == target.st_dev && original->inode == target.st_ino;
    }
    const int fd = ::open(tempPath_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return failure(NotSavedReason::NotWrittenWhole);
    const NotSavedReason finished = finish(fd, replaced, newFileMode, replacesOriginal);
    if (finished != NotSavedReason::None) return finished;
    if (::rename(tempPath_.c_str(), targetPath_.c_str()) != 0) return failure(NotSavedReason::MoveFailed);
    pending_ = false;
    return NotSavedReason::None;
}

}  // namespace lorvane
