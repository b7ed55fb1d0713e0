#include "image_cleaner.h"

#include "content_digest.h"
#include "staging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lorvane {
namespace {

bool sameInstant(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

class OpenSource {
public:
    explicit OpenSource(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) {
        if (fd_ >= 0 && ::fstat(fd_, &atLoad_) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    OpenSource(const OpenSource&) = delete;
    OpenSource& operator=(const OpenSource&) = delete;
    ~OpenSource() {
        if (fd_ >= 0) ::close(fd_);
    }

    int fd() const { return fd_; }
    const struct stat& atLoad() const { return atLoad_; }

    SourceFile file() const { return {fd_, static_cast<std::uint64_t>(atLoad_.st_size)}; }
    FileId id() const { return {atLoad_.st_dev, atLoad_.st_ino}; }

    // Still the same file under its name, with the same size and times: what the toolkit read
    // again while saving came from the file it loaded, and nothing was written to it since.
    // (The name leading to the open file, its stat is the open file's.)
    bool unchangedAt(const std::string& path) const {
        struct stat now {};
        return ::stat(path.c_str(), &now) == 0 && now.st_dev == atLoad_.st_dev && now.st_ino == atLoad_.st_ino &&
               now.st_size == atLoad_.st_size && sameInstant(now.st_mtim, atLoad_.st_mtim) &&
               sameInstant(now.st_ctim, atLoad_.st_ctim);
    }

private:
    int fd_;
    struct stat atLoad_ {};
};

}  // namespace

FileResult cleanImage(CleaningWorker& worker, Staging& staging, const std::string& sourcePath,
                      const std::string& destPath, const CleanOptions& options) {
    const OpenSource source(sourcePath);
    if (source.fd() < 0) return notSaved(NotSavedReason::SourceUnreadable);
    if (!S_ISREG(source.atLoad().st_mode)) return notSaved(NotSavedReason::SourceNotAFile);

    if (options.mode == CopyMode::DryRun) {
        FileResult result = worker.writeCleanedCopy(source.file(), {}, CopyMode::DryRun);
        if (options.digests) result.sourceDigest = digestOf(source.fd(), source.file().size);
        return result;
    }
    NotSavedReason noStaging = NotSavedReason::None;
    std::optional<StagedFile> staged = staging.reserve(destPath, noStaging);
    if (!staged) return notSaved(noStaging);
    FileResult result = worker.writeCleanedCopy(source.file(), staged->path(), options.mode);
    if (options.digests) {
        // Read before the check that the source is as it was when opened.
        result.sourceDigest = digestOf(source.fd(), source.file().size);
        if (result.saved() && !(result.outputDigest = digestOfFile(staged->path())))
            result.reason = NotSavedReason::NotWrittenWhole;
    }
    if (result.saved() && !source.unchangedAt(sourcePath)) result.reason = NotSavedReason::SourceChanged;
    if (result.saved() && result.reason == NotSavedReason::None) result.reason = staged->commit(source.id());
    if (result.reason != NotSavedReason::None) {
        result.outcome = CleanOutcome::NotSaved;
        result.outputDigest.reset();
    }
    return result;
}

}  // namespace lorvane
