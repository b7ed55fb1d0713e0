// Cleans every "*.ima" entry of a folder into another, reporting to an observer.
#pragma once

#include "cleaning_worker.h"
#include "file_result.h"

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace lorvane {

// Names of the entries of folder whose names end in ".ima" in any letter case, whatever
// kind of entry they are, sorted by their bytes; nothing if the folder can't be read.
std::optional<std::vector<std::string>> findMatchingEntries(const std::string& folder);

// One file of a run: its place in the list, its name and its two paths.
struct RunEntry {
    std::size_t index;
    const std::string& name;
    std::string sourcePath;
    std::string destPath;
};

struct RunSummary {
    bool sourceReadable = false;
    std::size_t files = 0;  // matching entries listed
    int saved = 0;
    bool stopped = false;   // the stop flag left files unstarted
};

// Told what a run does. Calls never overlap, but with several jobs they come from the run's
// threads. Files finish in the order of the list, whatever order the jobs end them in; while
// fileFinished runs, no further file starts.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    virtual void runStarted(std::size_t /*files*/) {}
    virtual void fileStarted(const RunEntry& /*entry*/) {}
    virtual void fileFinished(const RunEntry& /*entry*/, const FileResult& /*result*/) {}
    virtual void runFinished(const RunSummary& /*summary*/) {}
};

struct RunOptions {
    int jobs = 1;                             // files cleaned at once, each by a worker of its own
    const std::atomic<bool>* stop = nullptr;  // once set, no further file is started
    std::optional<WorkerSettings> worker;     // default: defaultWorkerSettings() of the jobs run
};

// One job per processor online, as the front ends run by default; at least 1.
int onlineProcessors();

// The workers' settings when none are given: memory shared out among the jobs.
WorkerSettings defaultWorkerSettings(int jobs);

// Lists the matching entries of sourceFolder (all of them before the first file is written),
// cleans each into destFolder under the same name, and tells observer. Paths are joined with
// "/", folders used as they stand.
RunSummary runFolder(const std::string& sourceFolder, const std::string& destFolder, const RunOptions& options,
                     RunObserver& observer);

}  // namespace lorvane
