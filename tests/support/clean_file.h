// One file cleaned by its paths, its two folders opened as a user names them; a destination
// folder that can't be opened fails the file as a run's does.
#pragma once

#include "clean/folder_access.h"
#include "clean/image_cleaner.h"
#include "clean/paths.h"

#include <cerrno>
#include <string>

namespace fixtures {

inline lorvane::FileResult cleanFile(lorvane::CleaningWorker& worker, lorvane::Staging& staging,
                                     const std::string& sourcePath, const std::string& destPath,
                                     const lorvane::CleanOptions& options = {}) {
    const lorvane::UniqueFd sourceFolder = lorvane::openGivenFolder(lorvane::folderOf(sourcePath));
    const lorvane::UniqueFd destFolder = lorvane::openGivenFolder(lorvane::folderOf(destPath));
    if (!destFolder && options.mode != lorvane::CopyMode::DryRun)
        return lorvane::notSaved(lorvane::destinationReason(errno, lorvane::NotSavedReason::NotWrittenWhole));
    staging.moveTo(destFolder.get());
    const std::string sourceName = lorvane::baseName(sourcePath), destName = lorvane::baseName(destPath);
    return lorvane::cleanImage(worker, staging, {sourceFolder.get(), sourceName}, {destFolder.get(), destName},
                               options);
}

}  // namespace fixtures
