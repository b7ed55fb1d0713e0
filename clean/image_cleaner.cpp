#include "image_cleaner.h"

#include "cleaning_worker.h"
#include "staged_file.h"

namespace lorvane {

CleanOutcome cleanImage(const std::string& sourcePath, const std::string& destPath) {
    thread_local CleaningWorker worker;  // one per thread, for as long as the thread lives

    std::optional<StagedFile> staged = StagedFile::reserve(destPath);
    if (!staged || !worker.writeCleanedCopy(sourcePath, staged->path()))
        return CleanOutcome::NotSaved;

    const auto durability = isSameFile(sourcePath, destPath) ? StagedFile::Durability::FlushFirst
                                                             : StagedFile::Durability::Default;
    return staged->commit(durability) ? CleanOutcome::Saved : CleanOutcome::NotSaved;
}

}  // namespace lorvane
