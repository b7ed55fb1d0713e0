/*
 * Opens a source file by name in an open folder, following a symbolic link only after checking its
 * owner. The constructor records the state at opening or a reason for failure, and unchanged()
 * later compares what the name leads to with that state.
 */
#include "open_source.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace lorvane {
namespace {

// O_NONBLOCK keeps the open from hanging on a pipe that has no writer; the S_ISREG test then turns
// the pipe down.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

bool sameInstant(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

OpenSource::OpenSource(int folder, std::string name) : folder_(folder), name_(std::move(name)) {
    fd_.reset(::openat(folder_, name_.c_str(), kReadFlags | O_NOFOLLOW));
    if (!fd_ && errno == ELOOP) fd_ = openThroughLink();
    // A refused link has already set LinkNotFollowed, which the next test would overwrite with
    // SourceUnreadable.
    if (failure_ != NotSavedReason::None) return;
    if (!fd_ || ::fstat(fd_.get(), &atOpen_) != 0)
        failure_ = NotSavedReason::SourceUnreadable;
    else if (!S_ISREG(atOpen_.st_mode))
        failure_ = NotSavedReason::SourceNotAFile;
}

// The link itself is opened and read, so that its owner and its target are those of one link.
UniqueFd OpenSource::openThroughLink() {
    const UniqueFd link(::openat(folder_, name_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat linkInfo {};
    char target[PATH_MAX];
    const ssize_t length =
        link ? ::readlinkat(link.get(), "", target, sizeof target - 1) : -1;
    if (length <= 0 || ::fstat(link.get(), &linkInfo) != 0 || !S_ISLNK(linkInfo.st_mode)) return {};
    target[length] = '\0';
    UniqueFd file(::openat(folder_, target, kReadFlags));
    struct stat fileInfo {};
    if (!file || ::fstat(file.get(), &fileInfo) != 0) return {};
    if (linkInfo.st_uid != ::geteuid() && linkInfo.st_uid != fileInfo.st_uid) {
        failure_ = NotSavedReason::LinkNotFollowed;
        return {};
    }
    return file;
}

bool OpenSource::unchanged() const {
    struct stat now {};
    // Links are followed here, since atOpen_ describes the file behind the link.
    return ::fstatat(folder_, name_.c_str(), &now, 0) == 0 && idOf(now) == id() && now.st_size == atOpen_.st_size &&
           sameInstant(now.st_mtim, atOpen_.st_mtim) && sameInstant(now.st_ctim, atOpen_.st_ctim);
}

}  // namespace lorvane
