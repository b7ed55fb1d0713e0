#include "image_cleaner.h"

#include "content_digest.h"
#include "open_source.h"

namespace lorvane {
namespace {

// What the worker wrote into staged, checked by the program: digests when asked, the source
// as it was; then moved into place.
void keepCopy(FileResult& result, StagedFile& staged, const OpenSource& source, const FileInFolder& dest,
              const CleanOptions& options) {
    if (options.digests && result.saved() && !(result.outputDigest = digestOf(staged.place())))
        result.reason = NotSavedReason::NotWrittenWhole;
    if (result.saved() && result.reason == NotSavedReason::None && !source.unchanged())
        result.reason = NotSavedReason::SourceChanged;
    if (result.saved() && result.reason == NotSavedReason::None)
        result.reason = staged.commit(dest.folder, dest.name, source.id());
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
    if (options.digests) result.sourceDigest = digestOf(open.fd(), open.size());
    if (staged) keepCopy(result, *staged, open, dest, options);
    if (result.reason != NotSavedReason::None) {
        result.outcome = CleanOutcome::NotSaved;
        result.outputDigest.reset();
    }
    return result;
}

}  // namespace lorvane
