/*
 * Keeps one wait for each key that failed and no entry for the others, so a key that waits_
 * doesn't hold is due at once.
 */
#include "retry_schedule.h"

#include <algorithm>

namespace lorvane::node {

bool RetrySchedule::due(const std::string& key, SteadyTime now) const {
    const auto wait = waits_.find(key);
    return wait == waits_.end() || wait->second.until <= now;
}

void RetrySchedule::failed(const std::string& key, SteadyTime now) {
    const auto known = waits_.find(key);
    // With a longest wait of 5 s, failures in a row give waits of 1, 2, 4, 5 and 5 s.
    const std::chrono::seconds wait =
        std::min(longestWait_, known == waits_.end() ? std::chrono::seconds(1) : known->second.wait * 2);
    waits_[key] = {wait, now + wait};
}

void RetrySchedule::keepOnly(const std::vector<std::string>& keys) {
    // The binary search needs sorted keys: with others it could miss a key and forget its wait.
    for (auto it = waits_.begin(); it != waits_.end();)
        it = std::binary_search(keys.begin(), keys.end(), it->first) ? std::next(it) : waits_.erase(it);
}

std::optional<SteadyTime> RetrySchedule::next() const {
    std::optional<SteadyTime> first;
    for (const auto& [key, wait] : waits_)
        if (!first || wait.until < *first) first = wait.until;
    return first;
}

}  // namespace lorvane::node
