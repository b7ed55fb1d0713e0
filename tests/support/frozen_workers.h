// Holds a run still: stops (SIGSTOP) this process's children, its lorvane-workers, as soon
// as they appear (before their first file, or at most a file or so into it), until thawed.
// A run then lasts as long as the test needs, whatever the machine.
#pragma once

#include <atomic>
#include <chrono>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace fixtures {

class FrozenWorkers {
public:
    // Thaws by itself after deadline, so that a test that never thaws fails instead of hanging.
    explicit FrozenWorkers(std::chrono::seconds deadline = std::chrono::seconds(60));
    ~FrozenWorkers();
    FrozenWorkers(const FrozenWorkers&) = delete;
    FrozenWorkers& operator=(const FrozenWorkers&) = delete;

    // Lets every stopped worker go on (SIGCONT) and stops no more.
    void thaw();

private:
    void watch(std::chrono::steady_clock::time_point deadline);

    std::atomic<bool> thawed_{false};
    std::vector<pid_t> frozen_;  // the watcher's own
    std::thread watcher_;
};

}  // namespace fixtures
