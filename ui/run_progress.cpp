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
