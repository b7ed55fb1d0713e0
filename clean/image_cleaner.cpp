#include "image_cleaner.h"

#include "content_digest.h"
#include "file_state.h"
#include "open_source.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The copy's bytes on disk, for a durable clean.
NotSavedReason flushed(const FileInFolder& copy) {
    const UniqueFd file(::openat(copy.folder, copy.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file || ::fsync(file.get()) != 0) return destinationReason(errno, NotSavedReason::NotWrittenWhole);
    return NotSavedReason::None;
}

// The program's own checks of a copy the worker saved into staged: its digest when asked, the
// source as it was; then the copy is moved into place, with the mode the worker gave it, or as
// WrittenCopy::replace gives it. None once it is there, else why not.
NotSavedReason keepCopy(FileResult& result, StagedFile& staged, const OpenSource& source, const FileInFolder& dest,
                        const CleanOptions& options) {
    WrittenCopy copy(staged.place());
    if ((options.outputDigest || options.states) && copy.fd() < 0)
        return destinationReason(errno, NotSavedReason::NotWrittenWhole);
    if (options.outputDigest && !(result.outputDigest = digestOf(copy.fd()))) return NotSavedReason::NotWrittenWhole;
    if (!source.unchanged()) return NotSavedReason::SourceChanged;
    if (options.durable)
        if (const NotSavedReason failure = flushed(staged.place()); failure != NotSavedReason::None) return failure;
    struct stat written {};
    const bool stated = options.states && ::fstat(copy.fd(), &written) == 0;
    const CopySource made{source.id(), source.atOpen().st_uid};
    const NotSavedReason committed = staged.commit(dest.folder, dest.name, copy, made);
    if (stated && committed == NotSavedReason::None) result.outputState = stateOfMoved(written, dest);
    return committed;
}

}  // namespace

FileResult cleanImage(CleaningWorker& worker, Staging& staging, const FileInFolder& source, const FileInFolder& dest,
                      const CleanOptions& options) {
    const OpenSource open(source.folder, source.name);
    if (open.failure() != NotSavedReason::None) return notSaved(open.failure());
    const SourceFile file{open.fd(), open.bytesOnDisk(), open.permissions()};

    NotSavedReason noStaging = NotSavedReason::None;
    std::optional<StagedFile> staged =
        options.mode == CopyMode::DryRun ? std::nullopt : staging.create(noStaging);
    if (noStaging != NotSavedReason::None) return notSaved(noStaging);
    const std::string none;
    FileResult result = worker.writeCleanedCopy(file, staged ? staged->place() : FileInFolder{-1, none}, options.mode,
                                                options.remove);
    if (options.leaveNonDicomAlone && result.reason == NotSavedReason::NotDicom) return leftAlone(std::move(result));
    // Read before the check that the source is as it was when opened.
    if (options.sourceDigest) result.sourceDigest = digestOf(open.fd(), open.size());
    if (options.states) result.sourceState = stateOf(open.atOpen());
    if (staged && result.saved()) result.reason = keepCopy(result, *staged, open, dest, options);
    if (!result.saved()) {
        result.outputDigest.reset();
        result.outputState.reset();
    }
    return result;
}

}  // namespace lorvane
