// Cleans one DICOM file: the removed attributes go, everything else is written as read.
#pragma once

#include "cleaning_worker.h"
#include "file_result.h"
#include "staging.h"

#include <cstdint>
#include <memory>
#include <string>

namespace lorvane {

struct CleanOptions {
    CopyMode mode = CopyMode::Save;  // DryRun: nothing is written, not even a temporary file
    bool digests = false;            // fill in the result's sourceDigest and outputDigest
};

// Loads sourcePath, removes the attributes of kRemovedAttributes from the top level of its
// data set and writes the result to destPath in the transfer syntax it was read in, with the
// toolkit's work done by worker and the copy written in staging until it is whole. destPath
// is replaced only when the whole file was read and written and the source didn't change
// meanwhile; otherwise the source and anything already at destPath stay exactly as they
// were, and the result says why.
FileResult cleanImage(CleaningWorker& worker, Staging& staging, const std::string& sourcePath,
                      const std::string& destPath, const CleanOptions& options = {});

// cleanImage() in two halves, so that a worker can be handed files ahead of their results.
// A file between them: open, its copy staged.
class StartedClean {
public:
    StartedClean(StartedClean&&) noexcept;
    StartedClean& operator=(StartedClean&&) noexcept;
    ~StartedClean();

    // The source's size when opened; 0 for a file refused before it reached the worker.
    std::uint64_t sourceSize() const;

    struct State;

private:
    explicit StartedClean(std::unique_ptr<State> state);
    friend StartedClean startClean(CleaningWorker&, Staging&, const std::string&, const std::string&,
                                   const CleanOptions&);
    friend FileResult finishClean(CleaningWorker&, StartedClean&);

    std::unique_ptr<State> state_;
};

// Opens sourcePath and hands it to worker, or refuses it.
StartedClean startClean(CleaningWorker& worker, Staging& staging, const std::string& sourcePath,
                        const std::string& destPath, const CleanOptions& options = {});

// Takes the worker's result for started and moves its copy into place. The files started
// with one worker finish in the order they were started.
FileResult finishClean(CleaningWorker& worker, StartedClean& started);

}  // namespace lorvane
