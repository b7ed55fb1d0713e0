#include "run_progress.h"

void RunProgress::runStarted(std::size_t files) {
    const std::lock_guard<std::mutex> lock(mutex_);
    state_.total = files;
}

void RunProgress::fileStarted(const lorvane::RunEntry& entry) {
    const std::lock_guard<std::mutex> lock(mutex_);
    state_.fileInHand = entry.name;
}

void RunProgress::fileFinished(const lorvane::RunEntry& entry, const lorvane::FileResult& result) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        state_.reporting = true;
    }
    report_.fileFinished(entry, result);
    const std::lock_guard<std::mutex> lock(mutex_);
    state_.reporting = false;
    ++state_.done;
}

RunProgress::Snapshot RunProgress::snapshot() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

std::optional<double> secondsLeft(std::size_t done, std::size_t total, double elapsedSeconds) {
    if (done == 0 || done > total) return std::nullopt;
    return elapsedSeconds * static_cast<double>(total - done) / static_cast<double>(done);
}
