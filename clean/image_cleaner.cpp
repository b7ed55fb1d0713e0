#include "image_cleaner.h"

#include "cleaning_worker.h"
#include "staged_file.h"

#include <sys/stat.h>

namespace lorvane {

CleanOutcome cleanImage(const std::string& sourcePath, const std::string& destPath) {
    thread_local CleaningWorker worker;  // one per thread, for as long as the thread lives

    struct stat source {};
    const bool sourceFound = ::stat(sourcePath.c_str(), &source) == 0;
    std::optional<StagedFile> staged = StagedFile::reserve(destPath);
    if (!staged || !worker.writeCleanedCopy(sourcePath, staged->path(), sourceFound ? source.st_size : 0))
        return CleanOutcome::NotSaved;

    const auto original = sourceFound ? std::optional<FileId>({source.st_dev, source.st_ino}) : std::nullopt;
    return staged->commit(original) ? CleanOutcome::Saved : CleanOutcome::NotSaved;
}

}  // namespace lorvane
