// How the window tells the user about a run: a box for each file not saved, as the run
// reaches it (on the run's thread, which waits until the box is closed), then the count of
// files written.
#pragma once

#include "clean/folder_run.h"

#include <string>

class RunMessageBoxes : public lorvane::RunObserver {
public:
    explicit RunMessageBoxes(std::string sourceFolder) : sourceFolder_(std::move(sourceFolder)) {}

    void fileFinished(const lorvane::RunEntry& entry, const lorvane::FileResult& result) override;
    void runFinished(const lorvane::RunSummary& summary) override;

private:
    std::string sourceFolder_;
};
