/*
 * Repeats attempt on its own thread, sleeping in between until the time it returned, 30 seconds, a
 * wake or a stop, whichever is first. The mutex guards only the two flags and is free during an
 * attempt, so wake doesn't wait for a delivery.
 */
#include "delivery_loop.h"

#include <algorithm>

namespace lorvane::node {
namespace {

// Also looks at the outbox this often when nothing woke it.
constexpr std::chrono::seconds kIdleLook{30};

}  // namespace

DeliveryLoop::DeliveryLoop(std::function<std::optional<SteadyTime>()> attempt)
    : attempt_(std::move(attempt)), thread_([this] { run(); }) {}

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

bool DeliveryLoop::waitUntil(SteadyTime then) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_until(lock, then, [&] { return stopped_ || woken_; });
    // A wake during an attempt stays set until here, so the next wait returns at once; several
    // count as one.
    woken_ = false;
    return !stopped_;
}

void DeliveryLoop::run() {
    for (;;) {
        const std::optional<SteadyTime> next = attempt_();
        const SteadyTime idle = std::chrono::steady_clock::now() + kIdleLook;
        if (!waitUntil(next ? std::min(*next, idle) : idle)) return;
    }
}

}  // namespace lorvane::node
