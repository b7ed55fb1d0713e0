#include "image_cleaner.h"

#include "content_digest.h"
#include "file_state.h"
#include "open_source.h"

#include <fcntl.h>

namespace lorvane {
namespace {

// The state of the copy at its name once moved there, unless another file took the name since.
std::optional<FileState> stateOfMoved(const struct stat& staged, const FileInFolder& dest) {
    const auto moved = stateAt(dest.folder, dest.name, AT_SYMLINK_NOFOLLOW);
    if (!moved || moved->device != static_cast<std::uint64_t>(staged.st_dev) ||
        moved->inode != static_cast<std::uint64_t>(staged.st_ino))
        return std::nullopt;
    return moved;
}

// What the worker wrote into staged, checked by the program: digests when asked, the source
// as it was; then moved into place.
void keepCopy(FileResult& result, StagedFile& staged, const OpenSource& source, const FileInFolder& dest,
              const CleanOptions& options) {
    if (options.outputDigest && result.saved() && !(result.outputDigest = digestOf(staged.place())))
        result.reason = NotSavedReason::NotWrittenWhole;
    if (result.saved() && result.reason == NotSavedReason::None && !source.unchanged())
        result.reason = NotSavedReason::SourceChanged;
    if (!result.saved() || result.reason != NotSavedReason::None) return;
    struct stat written {};
    const FileInFolder copy = staged.place();
    const bool stated =
        options.states && ::fstatat(copy.folder, copy.name.c_str(), &written, AT_SYMLINK_NOFOLLOW) == 0;
    result.reason = staged.commit(dest.folder, dest.name, source.id());
    if (stated && result.reason == NotSavedReason::None) result.outputState = stateOfMoved(written, dest);
}

}  // namespace

FileResult cleanImage(CleaningWorker& worker, Staging& staging, const FileInFolder& source, const FileInFolder& dest,
                      const CleanOptions& options) {
    const OpenSource open(source.folder, source.name);
    if (open.failure() != NotSavedReason::None) return notSaved(open.failure());
    if (options.leaveNonDicomAlone && !open.hasDicomPrefix()) return leftAlone();
    const SourceFile file{open.fd(), open.size()};

    NotSavedReason noStaging = NotSavedReason::None;
    std::optional<StagedFile> staged =
        options.mode == CopyMode::DryRun ? std::nullopt : staging.create(noStaging);
    if (noStaging != NotSavedReason::None) return notSaved(noStaging);
    const std::string none;
    FileResult result = worker.writeCleanedCopy(file, staged ? staged->place() : FileInFolder{-1, none}, options.mode);
    // Read before the check that the source is as it was when opened.
    if (options.sourceDigest) result.sourceDigest = digestOf(open.fd(), open.size());
    if (options.states) result.sourceState = stateOf(open.atOpen());
    if (staged) keepCopy(result, *staged, open, dest, options);
    if (result.reason != NotSavedReason::None) {
        result.outcome = CleanOutcome::NotSaved;
        result.outputDigest.reset();
        result.outputState.reset();
    }
    return result;
}

}  // namespace lorvane
