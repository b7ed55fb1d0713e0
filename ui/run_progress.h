// How far a run has got: kept by the run's threads, read by the window's.
#pragma once

#include "clean/folder_run.h"

#include <cstddef>
#include <mutex>
#include <string>

class RunProgress : public lorvane::RunObserver {
public:
    struct Snapshot {
        std::size_t total = 0;
        std::size_t done = 0;
        std::string fileInHand;  // the file started last
        bool reporting = false;  // a finished file is being told, maybe in a box
    };

    // Passes each finished file on to report, which may keep the run waiting. The end of the
    // run is left to the caller.
    explicit RunProgress(lorvane::RunObserver& report) : report_(report) {}

    void runStarted(std::size_t files) override;
    void fileStarted(const lorvane::RunEntry& entry) override;
    void fileFinished(const lorvane::RunEntry& entry, const lorvane::FileResult& result) override;

    Snapshot snapshot() const;

private:
    lorvane::RunObserver& report_;
    mutable std::mutex mutex_;
    Snapshot state_;
};
