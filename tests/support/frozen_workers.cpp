#include "frozen_workers.h"

#include "worker_processes.h"

#include <algorithm>
#include <csignal>
#include <unistd.h>

namespace fixtures {

FrozenWorkers::FrozenWorkers(std::chrono::seconds deadline)
    : watcher_([this, until = std::chrono::steady_clock::now() + deadline] { watch(until); }) {}

FrozenWorkers::~FrozenWorkers() { thaw(); }

void FrozenWorkers::watch(std::chrono::steady_clock::time_point deadline) {
    while (!thawed_ && std::chrono::steady_clock::now() < deadline) {
        for (const pid_t worker : workersOf(::getpid())) {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (std::find(frozen_.begin(), frozen_.end(), worker) != frozen_.end()) continue;
            ::kill(worker, SIGSTOP);
            frozen_.push_back(worker);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const pid_t worker : frozen_) ::kill(worker, SIGCONT);
}

void FrozenWorkers::thaw() {
    thawed_ = true;
    if (watcher_.joinable()) watcher_.join();
}

std::size_t FrozenWorkers::frozen() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return frozen_.size();
}

}  // namespace fixtures
