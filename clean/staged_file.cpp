#include "staged_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lorvane {
namespace {

std::string randomHex8() {
    unsigned char bytes[4] = {};
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        static thread_local unsigned fallback = static_cast<unsigned>(getpid());
        fallback = fallback * 1103515245u + 12345u;
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(fallback >>= 3);
    }
    char text[9];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3]);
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
    const std::string folder = folderOf(targetPath);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = folder + "/.lorvane-" + randomHex8() + ".tmp";
        // 0666 lets the umask decide the mode, as for any newly created file.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return StagedFile(std::move(candidate), targetPath);
        }
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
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
