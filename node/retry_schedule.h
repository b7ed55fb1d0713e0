// When each of a set of things is next tried: at once until it fails; after a failure, after a
// wait that doubles from one second up to a longest wait.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lorvane::node {

using SteadyTime = std::chrono::steady_clock::time_point;

class RetrySchedule {
public:
    explicit RetrySchedule(std::chrono::seconds longestWait) : longestWait_(longestWait) {}

    bool due(const std::string& key, SteadyTime now) const;
    // key failed again: its next try is put off.
    void failed(const std::string& key, SteadyTime now);
    void succeeded(const std::string& key) { waits_.erase(key); }
    // Forgets the keys not among keys (sorted).
    void keepOnly(const std::vector<std::string>& keys);
    // When the first key put off is due; nothing when none is.
    std::optional<SteadyTime> next() const;

private:
    struct Wait {
        std::chrono::seconds wait;  // the last
        SteadyTime until;
    };
    std::chrono::seconds longestWait_;
    std::map<std::string, Wait> waits_;
};

}  // namespace lorvane::node
