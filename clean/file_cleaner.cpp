/*
 * Keeps one worker and one staging object from file to file and lends both to cleanImage for each
 * clean. writeInto chooses the destination folder for the calls of clean that follow it.
 */
#include "clean/file_cleaner.h"

#include "cleaning_worker.h"
#include "image_cleaner.h"
#include "staging.h"

namespace lorvane {

struct FileCleaner::Parts {
    explicit Parts(const WorkerSettings& settings) : worker(settings) {}
    CleaningWorker worker;
    Staging staging;
    // A bare descriptor number, -1 until writeInto is called; writeInto changes it together with
    // the staging's folder.
    int destFolder = -1;
};

FileCleaner::FileCleaner(const WorkerSettings& settings) : parts_(std::make_unique<Parts>(settings)) {}

FileCleaner::~FileCleaner() = default;

void FileCleaner::writeInto(int destFolder) {
    parts_->staging.moveTo(destFolder);
    parts_->destFolder = destFolder;
}

FileResult FileCleaner::clean(int sourceFolder, const std::string& sourceName, const std::string& destName,
                              const CleanOptions& options) {
    return cleanImage(parts_->worker, parts_->staging, {sourceFolder, sourceName}, {parts_->destFolder, destName},
                      options);
}

}  // namespace lorvane
