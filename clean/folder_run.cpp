#include "folder_run.h"

#include "image_cleaner.h"
#include "paths.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace lorvane {
namespace {

constexpr std::uint64_t kLeastMemoryPerWorker = std::uint64_t{1} << 30;

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Names are bytes: only ASCII letters fold, whatever the locale.
bool matchesImaPattern(const char* name) {
    static constexpr char kSuffix[] = ".ima";
    const std::size_t suffixLength = sizeof kSuffix - 1;
    const std::size_t length = std::strlen(name);
    if (length < suffixLength) return false;
    return std::equal(kSuffix, kSuffix + suffixLength, name + length - suffixLength,
                      [](char wanted, char actual) { return wanted == asciiLower(actual); });
}

// The files of one run, handed out to its jobs in order; results passed on in order.
class Batch {
public:
    Batch(const std::vector<std::string>& names, const std::string& sourceFolder, const std::string& destFolder,
          const RunOptions& options, RunObserver& observer)
        : names_(names), sourceFolder_(sourceFolder), destFolder_(destFolder), stop_(options.stop),
          observer_(observer), results_(names.size()) {}

    // Cleans files with worker until none is left or the run is stopped.
    void work(CleaningWorker& worker) {
        while (const auto index = startNext()) {
            const RunEntry entry = entryAt(*index);
            finish(*index, cleanImage(worker, entry.sourcePath, entry.destPath));
        }
    }

    RunSummary summary() const {
        return {true, names_.size(), saved_, next_ < names_.size()};
    }

private:
    RunEntry entryAt(std::size_t index) const {
        const std::string& name = names_[index];
        return {index, name, joinPath(sourceFolder_, name), joinPath(destFolder_, name)};
    }

    std::optional<std::size_t> startNext() {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (next_ >= names_.size() || (stop_ && stop_->load())) return std::nullopt;
        const std::size_t index = next_++;
        observer_.fileStarted(entryAt(index));
        return index;
    }

    void finish(std::size_t index, FileResult result) {
        const std::lock_guard<std::mutex> lock(mutex_);
        results_[index] = std::move(result);
        for (; reported_ < next_ && results_[reported_]; ++reported_) {
            if (results_[reported_]->saved()) ++saved_;
            observer_.fileFinished(entryAt(reported_), *results_[reported_]);
            results_[reported_].reset();
        }
    }

    const std::vector<std::string>& names_;
    const std::string& sourceFolder_;
    const std::string& destFolder_;
    const std::atomic<bool>* stop_;
    RunObserver& observer_;
    std::mutex mutex_;
    std::size_t next_ = 0;
    std::size_t reported_ = 0;
    std::vector<std::optional<FileResult>> results_;  // finished, not yet reported
    int saved_ = 0;
};

}  // namespace

std::optional<std::vector<std::string>> findMatchingEntries(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
        if (matchesImaPattern(entry->d_name)) names.emplace_back(entry->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

int onlineProcessors() {
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int>(count) : 1;
}

WorkerSettings defaultWorkerSettings(int jobs) {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    WorkerSettings settings;
    if (pages > 0 && pageSize > 0)
        settings.memoryLimit = std::max(kLeastMemoryPerWorker, static_cast<std::uint64_t>(pages) *
                                                                   static_cast<std::uint64_t>(pageSize) /
                                                                   static_cast<std::uint64_t>(std::max(jobs, 1)));
    return settings;
}

RunSummary runFolder(const std::string& sourceFolder, const std::string& destFolder, const RunOptions& options,
                     RunObserver& observer) {
    const auto names = findMatchingEntries(sourceFolder);
    if (!names) {
        const RunSummary unreadable;
        observer.runFinished(unreadable);
        return unreadable;
    }
    observer.runStarted(names->size());
    Batch batch(*names, sourceFolder, destFolder, options, observer);
    const std::size_t jobs = std::max<std::size_t>(1, std::min<std::size_t>(std::max(options.jobs, 1), names->size()));
    const WorkerSettings settings = options.worker.value_or(defaultWorkerSettings(static_cast<int>(jobs)));
    std::vector<std::unique_ptr<CleaningWorker>> workers;
    for (std::size_t i = 0; i < jobs; ++i) workers.push_back(std::make_unique<CleaningWorker>(settings));
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < jobs; ++i) threads.emplace_back([&batch, &worker = *workers[i]] { batch.work(worker); });
    batch.work(*workers[0]);
    for (std::thread& thread : threads) thread.join();

    const RunSummary summary = batch.summary();
    observer.runFinished(summary);
    return summary;
}

}  // namespace lorvane
