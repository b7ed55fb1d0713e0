#include "staged_file.h"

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

bool flushToDisk(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool flushed = ::fsync(fd) == 0;
    ::close(fd);
    return flushed;
}

}  // namespace

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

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

bool StagedFile::commit(const std::optional<FileId>& original) {
    struct stat replaced {};
    if (::lstat(targetPath_.c_str(), &replaced) == 0) {
        if (S_ISREG(replaced.st_mode)) ::chmod(tempPath_.c_str(), replaced.st_mode & 07777);
        const bool replacesOriginal = original && original->device == replaced.st_dev &&
                                      original->inode == replaced.st_ino;
        if (replacesOriginal && !flushToDisk(tempPath_)) return false;
    }
    if (::rename(tempPath_.c_str(), targetPath_.c_str()) != 0) return false;
    pending_ = false;
    return true;
}

}  // namespace lorvane
