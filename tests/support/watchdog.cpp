/*
 * Runs a call on the calling thread while a second thread waits for it to end, and kills this
 * process's workers if the bound passes first. The two threads share done, under the mutex; hung
 * is read only after the join.
 */
#include "watchdog.h"

#include "worker_processes.h"

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace fixtures {
namespace {

void killOwnWorkers() {
    for (const pid_t worker : workersOf(::getpid())) ::kill(worker, SIGKILL);
}

}  // namespace

bool killWorkersIfLongerThan(std::chrono::seconds bound, const std::function<void()>& work) {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool hung = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate also covers work that ends before this wait begins, when the notification
        // finds nobody waiting.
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
