// Cleans single files, each through a worker process, as the jobs of a folder run do.
#pragma once

#include "copy_mode.h"
#include "file_result.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace lorvane {

// How long a worker may take on one file: base plus perMegabyte for each MiB the source
// holds on disk (its allocated blocks: a sparse file's holes count for nothing). Past it the
// worker is killed and the file is not saved; a file that only looks small, like a deflated
// stream of zeros, can't keep the run waiting for hours, nor one that only claims to be large.
struct TimeBound {
    std::chrono::milliseconds base{std::chrono::seconds(30)};
    std::chrono::milliseconds perMegabyte{std::chrono::seconds(1)};
};

struct WorkerSettings {
    TimeBound timeBound;
    // Address space a worker may take, in bytes; 0 for no bound. A file that needs more is
    // not saved (TooLarge).
    std::uint64_t memoryLimit = 0;
    // Once *end is set, the file in hand gets endGrace more at most; then its worker is killed
    // and the file is not saved (RunStopped).
    const std::atomic<bool>* end = nullptr;
    std::chrono::milliseconds endGrace{std::chrono::seconds(10)};
};

struct CleanOptions {
    CopyMode mode = CopyMode::Save;  // DryRun: nothing is written, not even a temporary file
    bool sourceDigest = false;       // fill in the result's sourceDigest
    bool outputDigest = false;       // fill in the result's outputDigest
    bool states = false;             // fill in the result's sourceState and outputState
    bool leaveNonDicomAlone = false; // a source the toolkit doesn't read as DICOM is left alone
    bool durable = false;            // the copy is on disk before it takes its name: after a crash
                                     // its name never holds part of a copy
    TagList remove = removedAttributes();  // removed from the top level of the data set, in order
};

// One worker and one staging folder, for one file at a time: a worker is started at the first
// file, and again after one was lost. The worker inherits the environment, the umask and the
// resource limits of the moment it starts.
class FileCleaner {
public:
    explicit FileCleaner(const WorkerSettings& settings = {});
    FileCleaner(const FileCleaner&) = delete;
    FileCleaner& operator=(const FileCleaner&) = delete;
    ~FileCleaner();

    // Copies are written into the open folder destFolder from now on, through a staging
    // folder made in it at the first copy (and removed when the cleaner moves on or ends).
    void writeInto(int destFolder);

    // Cleans the file sourceName in the open folder sourceFolder into destName in the folder
    // written into: the removed attributes go, everything else is written as read, in the
    // transfer syntax it was read in. destName is replaced only when the whole file was read
    // and written and the source didn't change meanwhile; otherwise the source and anything
    // already at destName stay exactly as they were, and the result says why. A dry run
    // needs no folder written into and leaves it alone.
    FileResult clean(int sourceFolder, const std::string& sourceName, const std::string& destName,
                     const CleanOptions& options = {});

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace lorvane
