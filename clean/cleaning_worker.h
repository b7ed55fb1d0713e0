// A lorvane-worker process that writes cleaned copies for this program.
#pragma once

#include <string>
#include <sys/types.h>

namespace lorvane {

class CleaningWorker {
public:
    CleaningWorker() = default;
    CleaningWorker(const CleaningWorker&) = delete;
    CleaningWorker& operator=(const CleaningWorker&) = delete;
    ~CleaningWorker();

    // writeCleanedCopy() done in the worker, which is started when needed. False also when
    // the worker can't be started or dies on this file; the next call starts a new one.
    bool writeCleanedCopy(const std::string& sourcePath, const std::string& outputPath);

private:
    bool start();
    void stop();

    pid_t pid_ = -1;
    int socket_ = -1;
};

// Where lorvane-worker is: beside this program's executable, or in ../libexec/lorvane.
std::string workerExecutablePath();

}  // namespace lorvane
