// A lorvane-worker process that writes cleaned copies for this program.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace lorvane {

// How long a worker may take on one file: base plus perMegabyte for each MiB of the source.
// Past it the worker is killed and the file is not saved; a file that only looks small,
// like a deflated stream of zeros, can't keep the run waiting for hours.
struct TimeBound {
    std::chrono::milliseconds base{std::chrono::seconds(30)};
    std::chrono::milliseconds perMegabyte{std::chrono::seconds(1)};
};

class CleaningWorker {
public:
    explicit CleaningWorker(TimeBound bound = {}) : bound_(bound) {}
    CleaningWorker(const CleaningWorker&) = delete;
    CleaningWorker& operator=(const CleaningWorker&) = delete;
    ~CleaningWorker();

    // writeCleanedCopy() done in the worker, which is started when needed; sourceSize sets
    // the time bound. False also when the worker can't be started, dies on this file or
    // overruns its time bound; the next call starts a new one.
    bool writeCleanedCopy(const std::string& sourcePath, const std::string& outputPath,
                          std::uint64_t sourceSize);

private:
    bool start();
    void stop();
    std::chrono::milliseconds timeAllowedFor(std::uint64_t sourceSize) const;
    bool replyArrivesWithin(std::chrono::milliseconds allowed) const;

    TimeBound bound_;
    pid_t pid_ = -1;
    int socket_ = -1;
};

// Where lorvane-worker is: beside this program's executable, or in ../libexec/lorvane.
std::string workerExecutablePath();

}  // namespace lorvane
