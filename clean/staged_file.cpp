#include "staged_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lorvane {
namespace {

// 64 random bits: names no other run, even one into the same folder, will pick.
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

bool isSameFile(const std::string& first, const std::string& second) {
    struct stat a {}, b {};
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::optional<StagedFile> StagedFile::reserve(const std::string& targetPath) {
    const std::string random = randomHex16();
    if (random.empty()) return std::nullopt;
    std::string candidate = folderOf(targetPath) + "/.lorvane-" + random + ".tmp";
    struct stat existing {};
    if (::lstat(candidate.c_str(), &existing) == 0 || errno != ENOENT) return std::nullopt;
    return StagedFile(std::move(candidate), targetPath);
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

bool StagedFile::commit(Durability durability) {
    struct stat replaced {};
    if (::lstat(targetPath_.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode))
        ::chmod(tempPath_.c_str(), replaced.st_mode & 07777);
    if (durability == Durability::FlushFirst && !flushToDisk(tempPath_)) return false;
    if (::rename(tempPath_.c_str(), targetPath_.c_str()) != 0) return false;
    pending_ = false;
    return true;
}

}  // namespace lorvane
