// A lorvane-worker process that writes cleaned copies for whoever owns it.
#pragma once

#include "worker_messages.h"

#include "clean/copy_mode.h"
#include "clean/file_cleaner.h"
#include "clean/file_result.h"
#include "clean/folder_access.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace lorvane {

// An open source file, as it was when opened.
struct SourceFile {
    int fd;
    std::uint64_t bytesOnDisk;  // sets the time bound
    mode_t permissions = 0666;  // a copy gets its permission bits less the umask
};

// The worker inherits the environment, the umask and the resource limits of the moment it
// starts: on the first file, and again after it was lost.
class CleaningWorker {
public:
    explicit CleaningWorker(WorkerSettings settings = {}) : settings_(settings) {}
    CleaningWorker(const CleaningWorker&) = delete;
    CleaningWorker& operator=(const CleaningWorker&) = delete;
    ~CleaningWorker();

    // The worker's saveCleanedCopy() of source into copy, removing the attributes of remove, a
    // new file the worker makes in the open folder copy.folder, which is its owner's alone
    // (none, -1, for a dry run), with the source's permission bits less the umask the worker
    // started with; done in the worker. Not saved also when the worker can't be started,
    // dies on this file or overruns its time bound; the next call starts a new one. The result
    // carries what the worker wrote on its standard error meanwhile.
    FileResult writeCleanedCopy(const SourceFile& source, const FileInFolder& copy, CopyMode mode = CopyMode::Save,
                                const TagList& remove = removedAttributes());

private:
    bool start();
    // Ends the worker, as it is or killed first, and tells why it ended: what became of the
    // file it was working on.
    NotSavedReason stop(bool kill, int& signal);
    std::chrono::milliseconds timeAllowedFor(std::uint64_t bytesOnDisk) const;
    enum class Wait { Replied, Overran, Ended, Failed };
    // Waits for the reply at most allowed, and endGrace once the run is ended; reads the
    // worker's messages meanwhile, so that a full pipe never holds the worker.
    Wait awaitReply(std::chrono::milliseconds allowed);

    WorkerSettings settings_;
    mode_t umask_ = 077;
    pid_t pid_ = -1;
    int socket_ = -1;
    WorkerMessages messages_;
};

// Where lorvane-worker is: beside this program's executable, or where it is installed (by
// default ../libexec/lorvane from the programs' folder).
std::string workerExecutablePath();

}  // namespace lorvane
