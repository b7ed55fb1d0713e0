#include "delivery_loop.h"

#include <algorithm>

namespace node {
namespace {

// Also looks at the outbox this often when nothing woke it.
constexpr std::chrono::seconds kIdleLook{30};

}  // namespace

DeliveryLoop::DeliveryLoop(std::function<bool()> attempt, std::chrono::seconds longestWait)
    : attempt_(std::move(attempt)), longestWait_(longestWait), thread_([this] { run(); }) {}

DeliveryLoop::~DeliveryLoop() { stop(); }

void DeliveryLoop::wake() {
    const std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
    changed_.notify_all();
}

void DeliveryLoop::stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
}

bool DeliveryLoop::waitFor(std::chrono::seconds duration, bool wakeable) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, duration, [&] { return stopped_ || (wakeable && woken_); });
    woken_ = false;
    return !stopped_;
}

void DeliveryLoop::run() {
    std::chrono::seconds backOff{1};
    while (waitFor(std::chrono::seconds(0), false)) {
        if (attempt_()) {
            backOff = std::chrono::seconds(1);
            if (!waitFor(kIdleLook, true)) return;
        } else {
            if (!waitFor(backOff, false)) return;
            backOff = std::min(backOff * 2, longestWait_);
        }
    }
}

}  // namespace node
