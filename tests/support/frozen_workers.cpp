#include "frozen_workers.h"

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <string>

namespace fixtures {
namespace {

// The children of this process, from each of its threads' list: a few small files to read,
// so that a new worker is caught within a millisecond or so, even on a busy machine.
std::vector<pid_t> children() {
    std::vector<pid_t> found;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return found;
    while (const dirent* task = ::readdir(tasks)) {
        std::ifstream list(std::string("/proc/self/task/") + task->d_name + "/children");
        for (pid_t child; list >> child;) found.push_back(child);
    }
    ::closedir(tasks);
    return found;
}

}  // namespace

FrozenWorkers::FrozenWorkers(std::chrono::seconds deadline)
    : watcher_([this, until = std::chrono::steady_clock::now() + deadline] { watch(until); }) {}

FrozenWorkers::~FrozenWorkers() { thaw(); }

void FrozenWorkers::watch(std::chrono::steady_clock::time_point deadline) {
    while (!thawed_ && std::chrono::steady_clock::now() < deadline) {
        for (const pid_t child : children()) {
            if (std::find(frozen_.begin(), frozen_.end(), child) != frozen_.end()) continue;
            ::kill(child, SIGSTOP);
            frozen_.push_back(child);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    for (const pid_t worker : frozen_) ::kill(worker, SIGCONT);
}

void FrozenWorkers::thaw() {
    thawed_ = true;
    if (watcher_.joinable()) watcher_.join();
}

}  // namespace fixtures
