/*
 * Opens destination folders on demand, each through its parent's descriptor, up to the top folder,
 * which is its own parent in the listing. One mutex guards the state kept for each folder. A
 * failure recorded there answers later calls for that folder and is passed on to the folders below
 * it. The identity found at the first successful open is kept too, and later opens must meet it
 * again. Modes widened for the run are noted and put back by the destructor.
 */
#include "destination_folders.h"

#include "clean/paths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace lorvane {
namespace {

constexpr mode_t kOwnerWrites = S_IWUSR | S_IXUSR;

// Why name in parent can't be opened as a folder.
NotSavedReason whyNotOpened(int error, int parent, const std::string& name) {
    struct stat entry {};
    // Opening a link with both O_DIRECTORY and O_NOFOLLOW can fail with ENOTDIR instead of ELOOP,
    // so the entry itself is looked at before ENOTDIR is taken to mean something else than a
    // folder.
    if (error == ELOOP || (::fstatat(parent, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode)))
        return NotSavedReason::FolderIsLink;
    if (error == ENOTDIR) return NotSavedReason::FolderNotAFolder;
    return destinationReason(error, NotSavedReason::NotWrittenWhole);
}

}  // namespace

DestinationFolders::DestinationFolders(std::string top, UniqueFd topFd, const std::vector<ListedFolder>& folders,
                                       bool make)
    : top_(std::move(top)), folders_(folders), make_(make), topFd_(std::move(topFd)), states_(folders.size()) {}

DestinationFolders::~DestinationFolders() { restoreModes(); }

UniqueFd DestinationFolders::open(std::size_t folder, NotSavedReason& failure) {
    const std::lock_guard<std::mutex> lock(mutex_);
    UniqueFd fd = openLocked(folder);
    failure = states_[folder].failure;
    return fd;
}

UniqueFd DestinationFolders::openLocked(std::size_t folder) {
    State& state = states_[folder];
    if (state.failure != NotSavedReason::None) return {};
    const std::size_t parent = folders_[folder].parent;
    if (parent == folder) return openTop();
    // Going up first makes a missing parent before its child. The parent's descriptor lasts only
    // for this call, so between calls no folder but the top is held open here.
    const UniqueFd parentFd = openLocked(parent);
    if (!parentFd) {
        state.failure = states_[parent].failure;
        return {};
    }
    return openBelow(parentFd.get(), folder);
}

UniqueFd DestinationFolders::openTop() {
    State& state = states_[0];
    if (!state.tried) {
        state.tried = true;
        const bool made = !topFd_ && make_ && ::mkdir(top_.c_str(), folders_[0].mode) == 0;
        if (!topFd_ && make_ && !made && errno != EEXIST) {
            state.failure = destinationReason(errno, NotSavedReason::NotWrittenWhole);
            return {};
        }
        // A folder made here is opened as made; one that was there, as the user named it.
        if (!topFd_)
            topFd_ = made ? UniqueFd(::open(top_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))
                          : openGivenFolder(top_);
        if (!topFd_) state.failure = destinationReason(errno, NotSavedReason::NotWrittenWhole);
        if (!topFd_ || !settle(topFd_.get(), 0, made)) {
            topFd_.reset();
            return {};
        }
    }
    // The caller gets a duplicate to close as it likes; topFd_ itself stays open for the folders
    // below and for restoreModes.
    return UniqueFd(topFd_ ? ::fcntl(topFd_.get(), F_DUPFD_CLOEXEC, 0) : -1);
}

UniqueFd DestinationFolders::openBelow(int parent, std::size_t folder) {
    State& state = states_[folder];
    const std::string name = baseName(folders_[folder].path);
    bool made = false;
    // A folder is made on its first visit at most: one that disappears later is reported, not made
    // again. EEXIST is no failure yet, as the open below finds out what is there.
    if (!state.tried && make_) {
        made = ::mkdirat(parent, name.c_str(), folders_[folder].mode) == 0;
        if (!made && errno != EEXIST) {
            state.failure = destinationReason(errno, NotSavedReason::NotWrittenWhole);
            return {};
        }
    }
    state.tried = true;
    UniqueFd fd = openFolderAt(parent, name);
    if (!fd) {
        state.failure = whyNotOpened(errno, parent, name);
        return {};
    }
    if (!settle(fd.get(), folder, made)) return {};
    return fd;
}

// Checks that the folder open at fd is the one met before (and, just made, this process's
// own), and lets its owner write into a folder just made.
bool DestinationFolders::settle(int fd, std::size_t folder, bool made) {
    State& state = states_[folder];
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        state.failure = destinationReason(errno, NotSavedReason::NotWrittenWhole);
        return false;
    }
    if ((state.id && *state.id != idOf(info)) || (made && info.st_uid != ::geteuid())) {
        state.failure = NotSavedReason::FolderReplaced;
        return false;
    }
    state.id = idOf(info);
    // With umask 022, a source folder of mode 0555 gives a new folder of 0555; it becomes 0755 for
    // the run, and 0555 is noted. If the mode can't be changed, the folder is used as it is.
    if (!made || (info.st_mode & kOwnerWrites) == kOwnerWrites) return true;
    const mode_t mode = info.st_mode & 07777;
    if (::fchmod(fd, mode | kOwnerWrites) == 0) restores_.push_back({folder, mode});
    return true;
}

// Each folder found again as it was made; one that was swapped meanwhile is left alone.
void DestinationFolders::restoreModes() {
    // Parents are noted before their children, so going backwards restores the children first. A
    // parent set back to 0444 first could bar the way to its child.
    for (auto restore = restores_.rbegin(); restore != restores_.rend(); ++restore) {
        const UniqueFd fd = restore->folder == 0 ? openTop() : openFolderBelow(topFd_.get(), folders_[restore->folder].path);
        if (fd && idOf(fd.get()) == states_[restore->folder].id) ::fchmod(fd.get(), restore->mode);
    }
}

}  // namespace lorvane
