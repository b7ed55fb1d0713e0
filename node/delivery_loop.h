// A thread that empties an outbox: again whenever woken, and after a failure again after a
// wait that doubles from one second up to a longest wait.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace node {

class DeliveryLoop {
public:
    // attempt delivers what the outbox holds; true when nothing is left to retry.
    DeliveryLoop(std::function<bool()> attempt, std::chrono::seconds longestWait);
    ~DeliveryLoop();
    DeliveryLoop(const DeliveryLoop&) = delete;
    DeliveryLoop& operator=(const DeliveryLoop&) = delete;

    // Something new is in the outbox: delivered at once, unless a wait after a failure runs.
    void wake();
    // Ends the thread once the attempt in hand is over.
    void stop();

private:
    void run();
    // Waits for duration, or until woken when wakeable; false once stopped.
    bool waitFor(std::chrono::seconds duration, bool wakeable);

    std::function<bool()> attempt_;
    std::chrono::seconds longestWait_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool woken_ = true;
    bool stopped_ = false;
    std::thread thread_;
};

}  // namespace node
