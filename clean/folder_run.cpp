#include "folder_run.h"

#include "content_digest.h"
#include "destination_folders.h"
#include "paths.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace lorvane {
namespace {

constexpr std::uint64_t kLeastMemoryPerWorker = std::uint64_t{1} << 30;

// The files of one run, handed out to its jobs in order; results passed on in order.
class Batch {
public:
    Batch(const std::vector<ListedFile>& files, const std::string& sourceFolder, const std::string& destFolder,
          const RunOptions& options, DestinationFolders* folders, RunObserver& observer)
        : files_(files), sourceFolder_(sourceFolder), destFolder_(destFolder), stop_(options.stop),
          clean_(options.clean), folders_(folders), observer_(observer), results_(files.size()) {}

    // Cleans files with worker, writing in staging, until none is left or the run is stopped.
    void work(CleaningWorker& worker, Staging& staging) {
        while (const auto index = startNext()) {
            const RunEntry entry = entryAt(*index);
            if (folders_) folders_->ensure(files_[*index].folder);
            finish(*index, cleanImage(worker, staging, entry.sourcePath, entry.destPath, clean_));
        }
    }

    // Once the jobs are done: tells the files a stop left unstarted.
    void tellUnstarted() {
        for (std::size_t index = next_; index < files_.size(); ++index) observer_.fileSkipped(entryAt(index));
    }

    RunSummary summary() const { return {true, files_.size(), saved_, next_ < files_.size()}; }

private:
    RunEntry entryAt(std::size_t index) const {
        const std::string& name = files_[index].path;
        return {index, name, joinPath(sourceFolder_, name), joinPath(destFolder_, name)};
    }

    std::optional<std::size_t> startNext() {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (next_ >= files_.size() || (stop_ && stop_->load())) return std::nullopt;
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

    const std::vector<ListedFile>& files_;
    const std::string& sourceFolder_;
    const std::string& destFolder_;
    const std::atomic<bool>* stop_;
    const CleanOptions& clean_;
    DestinationFolders* folders_;
    RunObserver& observer_;
    std::mutex mutex_;
    std::size_t next_ = 0;
    std::size_t reported_ = 0;
    std::vector<std::optional<FileResult>> results_;  // finished, not yet reported
    int saved_ = 0;
};

void keepPart(std::vector<ListedFile>& files, const Part& part) {
    files.erase(std::remove_if(files.begin(), files.end(),
                               [&](const ListedFile& file) { return partOf(file.path, part.count) != part.index; }),
                files.end());
}

std::size_t unreadable(const std::vector<SkippedFolder>& skipped) {
    return static_cast<std::size_t>(std::count_if(skipped.begin(), skipped.end(), [](const SkippedFolder& folder) {
        return folder.why == FolderSkip::Unreadable;
    }));
}

// What one job cleans with: a worker and staging folders of its own.
struct Job {
    explicit Job(const WorkerSettings& settings) : worker(settings) {}
    CleaningWorker worker;
    Staging staging;
};

// The jobs' staging folders go at the end, while the destination folders are writable.
void cleanWithJobs(Batch& batch, std::size_t jobs, const WorkerSettings& settings) {
    std::vector<std::unique_ptr<Job>> all;
    for (std::size_t i = 0; i < jobs; ++i) all.push_back(std::make_unique<Job>(settings));
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < jobs; ++i)
        threads.emplace_back([&batch, &job = *all[i]] { batch.work(job.worker, job.staging); });
    batch.work(all[0]->worker, all[0]->staging);
    for (std::thread& thread : threads) thread.join();
}

}  // namespace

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

unsigned partOf(const std::string& relativePath, unsigned count) {
    const auto digest = sha256Of(relativePath);
    std::uint64_t number = 0;
    for (std::size_t i = 0; i < 8; ++i) number = number << 8 | digest[i];
    return static_cast<unsigned>(number % count);
}

RunSummary runFolder(const std::string& sourceFolder, const std::string& destFolder, const RunOptions& options,
                     RunObserver& observer) {
    std::optional<Listing> listing = options.recursive ? listTree(sourceFolder, destFolder) : listFolder(sourceFolder);
    if (!listing) {
        const RunSummary unreadableSource;
        observer.runFinished(unreadableSource);
        return unreadableSource;
    }
    for (const SkippedFolder& skipped : listing->skipped) observer.folderSkipped(skipped.path, skipped.why);
    if (options.part) keepPart(listing->files, *options.part);
    observer.runStarted(listing->files.size());

    std::optional<DestinationFolders> folders;
    if (options.recursive && options.clean.mode != CopyMode::DryRun) folders.emplace(destFolder, listing->folders);
    Batch batch(listing->files, sourceFolder, destFolder, options, folders ? &*folders : nullptr, observer);
    const std::size_t jobs =
        std::max<std::size_t>(1, std::min<std::size_t>(std::max(options.jobs, 1), listing->files.size()));
    cleanWithJobs(batch, jobs, options.worker.value_or(defaultWorkerSettings(static_cast<int>(jobs))));
    batch.tellUnstarted();
    folders.reset();  // their own modes back before the run is over

    RunSummary summary = batch.summary();
    summary.foldersUnreadable = unreadable(listing->skipped);
    observer.runFinished(summary);
    return summary;
}

}  // namespace lorvane
