#include "watchdog.h"

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace fixtures {
namespace {

// /proc/PID/stat: "pid (comm) state ppid ..."
bool isOwnWorker(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos || line.compare(0, nameEnd, pid + " (lorvane-worker") != 0)
        return false;
    char state = 0;
    long parent = 0;
    return std::sscanf(line.c_str() + nameEnd + 1, " %c %ld", &state, &parent) == 2 &&
           parent == ::getpid();
}

void killOwnWorkers() {
    DIR* proc = ::opendir("/proc");
    if (!proc) return;
    while (const dirent* entry = ::readdir(proc))
        if (isOwnWorker(entry->d_name)) ::kill(std::stoi(entry->d_name), SIGKILL);
    ::closedir(proc);
}

}  // namespace

bool killWorkersIfLongerThan(std::chrono::seconds bound, const std::function<void()>& work) {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool hung = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!finished.wait_for(lock, bound, [&] { return done; })) {
            hung = true;
            killOwnWorkers();
        }
    });
    work();
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    finished.notify_one();
    watchdog.join();
    return hung;
}

}  // namespace fixtures
