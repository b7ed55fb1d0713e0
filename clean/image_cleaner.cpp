#include "image_cleaner.h"

#include "content_digest.h"
#include "staging.h"

#include <fcntl.h>
#include <memory>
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

struct StartedClean::State {
    State(const std::string& path, const CleanOptions& cleanOptions)
        : sourcePath(path), source(path), options(cleanOptions) {}

    std::string sourcePath;
    OpenSource source;
    CleanOptions options;
    std::optional<StagedFile> staged;
    std::optional<FileResult> refused;  // before it reached the worker
};

StartedClean::StartedClean(std::unique_ptr<State> state) : state_(std::move(state)) {}
StartedClean::StartedClean(StartedClean&&) noexcept = default;
StartedClean& StartedClean::operator=(StartedClean&&) noexcept = default;
StartedClean::~StartedClean() = default;

std::uint64_t StartedClean::sourceSize() const { return state_->refused ? 0 : state_->source.file().size; }

StartedClean startClean(CleaningWorker& worker, Staging& staging, const std::string& sourcePath,
                        const std::string& destPath, const CleanOptions& options) {
    auto state = std::make_unique<StartedClean::State>(sourcePath, options);
    const OpenSource& source = state->source;
    if (source.fd() < 0) {
        state->refused = notSaved(NotSavedReason::SourceUnreadable);
    } else if (!S_ISREG(source.atLoad().st_mode)) {
        state->refused = notSaved(NotSavedReason::SourceNotAFile);
    } else if (options.mode == CopyMode::DryRun) {
        worker.submit(source.file(), {}, CopyMode::DryRun);
    } else {
        NotSavedReason noStaging = NotSavedReason::None;
        std::optional<StagedFile> staged = staging.reserve(destPath, noStaging);
        if (staged) {
            worker.submit(source.file(), staged->path(), options.mode);
            state->staged.emplace(std::move(*staged));
        } else {
            state->refused = notSaved(noStaging);
        }
    }
    return StartedClean(std::move(state));
}

FileResult finishClean(CleaningWorker& worker, StartedClean& started) {
    StartedClean::State& state = *started.state_;
    if (state.refused) return *state.refused;
    const OpenSource& source = state.source;
    FileResult result = worker.nextResult();
    // Read before the check that the source is as it was when opened.
    if (state.options.digests) result.sourceDigest = digestOf(source.fd(), source.file().size);
    if (!state.staged) return result;  // a dry run

    if (state.options.digests && result.saved() && !(result.outputDigest = digestOfFile(state.staged->path())))
        result.reason = NotSavedReason::NotWrittenWhole;
    if (result.saved() && !source.unchangedAt(state.sourcePath)) result.reason = NotSavedReason::SourceChanged;
    if (result.saved() && result.reason == NotSavedReason::None) result.reason = state.staged->commit(source.id());
    if (result.reason != NotSavedReason::None) {
        result.outcome = CleanOutcome::NotSaved;
        result.outputDigest.reset();
    }
    return result;
}

FileResult cleanImage(CleaningWorker& worker, Staging& staging, const std::string& sourcePath,
                      const std::string& destPath, const CleanOptions& options) {
    StartedClean started = startClean(worker, staging, sourcePath, destPath, options);
    return finishClean(worker, started);
}

}  // namespace lorvane
