// Several observers of one run, told the same things in turn.
#pragma once

#include "clean/folder_run.h"

#include <vector>

namespace lorvane::cli {

// Passes each event of a run on to several observers, so the run needs to know just one. An event
// reaches them one after another on the calling thread, in the order they were added, and one that
// throws keeps the later ones from hearing of it. With none added, events are dropped. Nothing
// here locks.
class RunObservers : public lorvane::RunObserver {
public:
    // Adding during an event could break the loop that is passing it on, so add before the run
    // starts.
    void add(lorvane::RunObserver& observer) { observers_.push_back(&observer); }

    void folderSkipped(const std::string& path, lorvane::FolderSkip why) override {
        for (auto* observer : observers_) observer->folderSkipped(path, why);
    }
    void runStarted(std::size_t files) override {
        for (auto* observer : observers_) observer->runStarted(files);
    }
    void fileStarted(const lorvane::RunEntry& entry) override {
        for (auto* observer : observers_) observer->fileStarted(entry);
    }
    void fileFinished(const lorvane::RunEntry& entry, const lorvane::FileResult& result) override {
        for (auto* observer : observers_) observer->fileFinished(entry, result);
    }
    void fileAlreadySaved(const lorvane::RunEntry& entry, const lorvane::FileResult& earlier) override {
        for (auto* observer : observers_) observer->fileAlreadySaved(entry, earlier);
    }
    void fileSkipped(const lorvane::RunEntry& entry) override {
        for (auto* observer : observers_) observer->fileSkipped(entry);
    }
    void runFinished(const lorvane::RunSummary& summary) override {
        for (auto* observer : observers_) observer->runFinished(summary);
    }

private:
    // Not owned: each observer has to outlive the run.
    std::vector<lorvane::RunObserver*> observers_;
};

}  // namespace lorvane::cli
