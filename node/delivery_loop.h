// A thread that empties an outbox: whenever woken, when the next copy put off is due, and
// now and then by itself.
#pragma once

#include "retry_schedule.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace lorvane::node {

class DeliveryLoop {
public:
    // attempt delivers what in the outbox is due, and tells when the next copy put off is due
    // (nothing when none is).
    explicit DeliveryLoop(std::function<std::optional<SteadyTime>()> attempt);
    ~DeliveryLoop();
    DeliveryLoop(const DeliveryLoop&) = delete;
    DeliveryLoop& operator=(const DeliveryLoop&) = delete;

    // Something new is in the outbox.
    void wake();
    // Ends the thread once the attempt in hand is over.
    void stop();

private:
    void run();
    // Waits until then, or until woken; false once stopped.
    bool waitUntil(SteadyTime then);

    std::function<std::optional<SteadyTime>()> attempt_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool woken_ = false;
    bool stopped_ = false;
    std::thread thread_;
};

}  // namespace lorvane::node
