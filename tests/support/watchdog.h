// Bounds a call that hands its work to this process's cleaning workers.
#pragma once

#include <chrono>
#include <functional>

namespace fixtures {

// Runs work; if it hasn't returned within bound, kills this process's lorvane-worker
// children so that it does. True when it had to: the worker hung.
bool killWorkersIfLongerThan(std::chrono::seconds bound, const std::function<void()>& work);

}  // namespace fixtures
