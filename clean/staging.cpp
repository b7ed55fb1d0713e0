#include "staging.h"

#include "paths.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lorvane {
namespace {

constexpr int kNameAttempts = 8;

// 64 random bits: a name no other run, even one into the same folder, will pick.
std::string randomHex16() {
    unsigned char bytes[8] = {};
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return {};
    char text[17];
    for (std::size_t i = 0; i < sizeof bytes; ++i) std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
    return text;
}

// Made 0700 whatever the umask, keeping the set-group-ID bit it may inherit (and with it the
// group the copies get); the error of the call that failed, else 0.
int makePrivateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0) return errno;
    struct stat made {};
    if (::stat(path.c_str(), &made) == 0 &&
        ((made.st_mode & 0700) == 0700 || ::chmod(path.c_str(), (made.st_mode & 07000) | 0700) == 0))
        return 0;
    const int error = errno;
    ::rmdir(path.c_str());
    return error;
}

}  // namespace

Staging::~Staging() {
    for (const auto& folder : folders_) ::rmdir(folder.second.c_str());
}

std::optional<std::string> Staging::folderFor(const std::string& destFolder, NotSavedReason& failure) {
    const auto made = folders_.find(destFolder);
    if (made != folders_.end()) return made->second;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string random = randomHex16();
        if (random.empty()) break;
        const std::string path = joinPath(destFolder, ".lorvane-" + random);
        const int error = makePrivateFolder(path);
        if (error == 0) return folders_.emplace(destFolder, path).first->second;
        if (error != EEXIST) {
            failure = destinationReason(error, NotSavedReason::NotWrittenWhole);
            return std::nullopt;
        }
    }
    failure = NotSavedReason::NotWrittenWhole;
    return std::nullopt;
}

std::optional<StagedFile> Staging::reserve(const std::string& targetPath, NotSavedReason& failure) {
    const std::optional<std::string> folder = folderFor(folderOf(targetPath), failure);
    if (!folder) return std::nullopt;
    return StagedFile(joinPath(*folder, std::to_string(copies_++) + ".tmp"), targetPath);
}

StagedFile::StagedFile(std::string path, std::string targetPath)
    : path_(std::move(path)), targetPath_(std::move(targetPath)) {}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : path_(std::move(other.path_)), targetPath_(std::move(other.targetPath_)), pending_(other.pending_) {
    other.pending_ = false;
}

StagedFile::~StagedFile() {
    if (pending_) ::unlink(path_.c_str());
}

NotSavedReason StagedFile::commit(const std::optional<FileId>& source) {
    // A name not in use takes the copy as it was made, with the mode the umask gives.
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, targetPath_.c_str(), RENAME_NOREPLACE) != 0) {
        // The others: a file system (or kernel) that can't rename this way.
        if (errno != EEXIST && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return destinationReason(errno, NotSavedReason::MoveFailed);
        const NotSavedReason settled = WrittenCopy(path_).settle({targetPath_, source});
        if (settled != NotSavedReason::None) return settled;
        if (::rename(path_.c_str(), targetPath_.c_str()) != 0)
            return destinationReason(errno, NotSavedReason::MoveFailed);
    }
    pending_ = false;
    return NotSavedReason::None;
}

}  // namespace lorvane
