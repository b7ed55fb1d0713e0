/*
 * Finds worker processes and reads their state from /proc, polling since nothing announces a new
 * worker. workersOf filters the process list through isWorkerOf, and freezeFirstWorkerOf repeats
 * it until a worker shows up. A process that ends in between just makes its file unreadable, which
 * counts as no match.
 */
#include "worker_processes.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>

namespace fixtures {
namespace {

// /proc/PID/stat: "pid (comm) state ppid ..."
bool isWorkerOf(const std::string& pid, pid_t parent) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto nameEnd = line.rfind(')');
    // The whole text before the last ')' must be equal, so a longer name doesn't match: process 42
    // needs exactly "42 (lorvane-worker". Entries such as "self" fail here too, since the file
    // begins with a number, so workersOf converts only numeric names.
    if (nameEnd == std::string::npos || line.compare(0, nameEnd, pid + " (lorvane-worker") != 0)
        return false;
    char state = 0;
    long parentPid = 0;
    return std::sscanf(line.c_str() + nameEnd + 1, " %c %ld", &state, &parentPid) == 2 &&
           parentPid == parent;
}

}  // namespace

std::vector<pid_t> workersOf(pid_t parent) {
    std::vector<pid_t> workers;
    DIR* proc = ::opendir("/proc");
    if (!proc) return workers;
    while (const dirent* entry = ::readdir(proc))
        if (isWorkerOf(entry->d_name, parent)) workers.push_back(std::stoi(entry->d_name));
    ::closedir(proc);
    return workers;
}

pid_t freezeFirstWorkerOf(pid_t parent) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    std::vector<pid_t> workers;
    // The short pause serves to catch a worker before it has finished its file.
    while ((workers = workersOf(parent)).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (workers.empty()) return -1;
    ::kill(workers[0], SIGSTOP);
    return workers[0];
}

char processState(pid_t process) {
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string line;
    // The letter stands two places after the last ')': in "42 (x) S" that is at 5, the letter at
    // 7, and the line needs at least 8 characters.
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos || line.size() < line.rfind(')') + 3) return '?';
    return line[line.rfind(')') + 2];
}

bool isWaitingIn(pid_t process, const char* wchan) {
    std::ifstream file("/proc/" + std::to_string(process) + "/wchan");
    std::string waitingIn;
    return std::getline(file, waitingIn) && waitingIn == wchan;
}

}  // namespace fixtures
