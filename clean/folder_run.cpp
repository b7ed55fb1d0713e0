#include "clean/folder_run.h"

#include "content_digest.h"
#include "destination_folders.h"
#include "file_state.h"
#include "folder_listing.h"
#include "kept_file.h"
#include "clean/paths.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

namespace lorvane {
namespace {

constexpr std::uint64_t kLeastMemoryPerWorker = std::uint64_t{1} << 30;

// The open source and destination folders of the files a job cleans, kept while its files
// stay in one folder, as they do but at the folder's ends; the job's cleaner follows.
class JobFolders {
public:
    JobFolders(int sourceTop, const std::vector<ListedFolder>& listed, DestinationFolders* dest, FileCleaner& cleaner)
        : sourceTop_(sourceTop), listed_(listed), dest_(dest), cleaner_(cleaner) {}

    // None when both folders of the listed folder are open, else why not.
    NotSavedReason enter(std::size_t folder) {
        if (folder == current_) return failure_;
        current_ = folder;
        failure_ = NotSavedReason::None;
        destFd_.reset();
        sourceFd_ = openFolderBelow(sourceTop_, listed_[folder].path);
        if (!sourceFd_ || idOf(sourceFd_.get()) != listed_[folder].id)
            failure_ = !sourceFd_ && errno != ELOOP && errno != ENOTDIR ? NotSavedReason::SourceUnreadable
                                                                         : NotSavedReason::SourceFolderReplaced;
        else if (dest_ && (destFd_ = dest_->open(folder, failure_)))
            cleaner_.writeInto(destFd_.get());
        return failure_;
    }
    int source() const { return sourceFd_.get(); }
    int dest() const { return destFd_.get(); }

private:
    const int sourceTop_;
    const std::vector<ListedFolder>& listed_;
    DestinationFolders* dest_;
    FileCleaner& cleaner_;
    std::size_t current_ = static_cast<std::size_t>(-1);
    NotSavedReason failure_ = NotSavedReason::None;
    UniqueFd sourceFd_, destFd_;
};

// What one job cleans with: a cleaner of its own and the folders it is in.
struct Job {
    Job(const WorkerSettings& settings, int sourceTop, const std::vector<ListedFolder>& listed,
        DestinationFolders* dest)
        : cleaner(settings), folders(sourceTop, listed, dest, cleaner) {}
    FileCleaner cleaner;
    JobFolders folders;
};

// The files of one run, handed out to its jobs in order; results passed on in order.
class Batch {
public:
    Batch(const std::vector<ListedFile>& files, const std::string& sourceFolder, const std::string& destFolder,
          const RunOptions& options, RunObserver& observer)
        : files_(files), sourceFolder_(sourceFolder), destFolder_(destFolder), stop_(options.stop),
          clean_(options.clean), savedEarlier_(options.savedEarlier),
          endWhenOutOfSpace_(options.endWhenOutOfSpace), observer_(observer) {}

    // Cleans files with job until none is left or the run is stopped.
    void work(Job& job) {
        while (const auto index = startNext(job)) finish(*index, clean(job, files_[*index]));
    }

    // Once the jobs are done: tells the files a stop left unstarted.
    void tellUnstarted() {
        for (std::size_t index = next_; index < files_.size(); ++index) observer_.fileSkipped(entryAt(index));
    }

    RunSummary summary() const {
        RunSummary summary;
        summary.sourceReadable = true;
        summary.files = files_.size();
        summary.saved = saved_;
        summary.notSaved = notSaved_;
        summary.notStarted = files_.size() - next_;
        summary.leftAlone = leftAlone_;
        summary.alreadySaved = alreadySaved_;
        summary.stopped = next_ < files_.size();
        if (outOfSpace_) summary.outOfSpaceAt = entryAt(*outOfSpace_).destPath;
        return summary;
    }

private:
    // The earlier result of file, if the file is still as saved then.
    const FileResult* stillAsSaved(Job& job, const ListedFile& file) const {
        if (!savedEarlier_) return nullptr;
        const auto earlier = savedEarlier_->find(file.path);
        if (earlier == savedEarlier_->end() || job.folders.enter(file.folder) != NotSavedReason::None) return nullptr;
        return lorvane::stillAsSaved(earlier->second, job.folders.source(), job.folders.dest(), baseName(file.path))
                   ? &earlier->second
                   : nullptr;
    }

    FileResult clean(Job& job, const ListedFile& file) const {
        const NotSavedReason unreachable = job.folders.enter(file.folder);
        if (unreachable != NotSavedReason::None) return notSaved(unreachable);
        const std::string name = baseName(file.path);
        return job.cleaner.clean(job.folders.source(), name, name, clean_);
    }

    RunEntry entryAt(std::size_t index) const {
        const std::string& name = files_[index].path;
        return {index, name, joinPath(sourceFolder_, name), joinPath(destFolder_, name)};
    }

    // The next file to clean; the files already saved on the way are done with here, without
    // leaving the lock: over a tree cleaned before, the jobs would otherwise take turns at it
    // for every file.
    std::optional<std::size_t> startNext(Job& job) {
        const std::lock_guard<std::mutex> lock(mutex_);
        while (next_ < files_.size() && !(stop_ && stop_->load()) && !outOfSpace_) {
            const std::size_t index = next_++;
            observer_.fileStarted(entryAt(index));
            const FileResult* earlier = stillAsSaved(job, files_[index]);
            if (!earlier) return index;
            tell(index, FileResult(), earlier);
        }
        return std::nullopt;
    }

    void finish(std::size_t index, FileResult result) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (endWhenOutOfSpace_ && result.reason == NotSavedReason::NoSpace && !outOfSpace_) outOfSpace_ = index;
        tell(index, std::move(result), nullptr);
    }

    // With the lock held: the file's result (earlier: it was already saved, as that
    // tells), and every result now next in list order passed on.
    void tell(std::size_t index, FileResult result, const FileResult* earlier) {
        waiting_.emplace(index, Finished{std::move(result), earlier});
        for (auto next = waiting_.begin(); next != waiting_.end() && next->first == reported_;
             next = waiting_.erase(next), ++reported_) {
            const Finished& finished = next->second;
            if (finished.earlier) {
                ++alreadySaved_;
                observer_.fileAlreadySaved(entryAt(reported_), *finished.earlier);
            } else {
                if (finished.result.saved()) ++saved_;
                if (finished.result.leftAlone) ++leftAlone_;
                if (finished.result.failed()) ++notSaved_;
                observer_.fileFinished(entryAt(reported_), finished.result);
            }
        }
    }

    struct Finished {
        FileResult result;
        const FileResult* earlier;  // already saved, as this tells
    };

    const std::vector<ListedFile>& files_;
    const std::string& sourceFolder_;
    const std::string& destFolder_;
    const std::atomic<bool>* stop_;
    const CleanOptions& clean_;
    const SavedFiles* savedEarlier_;
    const bool endWhenOutOfSpace_;
    RunObserver& observer_;
    std::mutex mutex_;
    std::size_t next_ = 0;
    std::size_t reported_ = 0;
    std::map<std::size_t, Finished> waiting_;  // finished, not yet reported, by index
    int saved_ = 0;
    std::size_t notSaved_ = 0;
    std::size_t leftAlone_ = 0;
    std::size_t alreadySaved_ = 0;
    std::optional<std::size_t> outOfSpace_;  // the file that found no space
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

// The jobs' staging folders go at the end, while the destination folders are writable.
void cleanWithJobs(Batch& batch, std::size_t jobs, const WorkerSettings& settings, int sourceTop,
                   const Listing& listing, DestinationFolders* dest) {
    std::vector<std::unique_ptr<Job>> all;
    for (std::size_t i = 0; i < jobs; ++i) all.push_back(std::make_unique<Job>(settings, sourceTop, listing.folders, dest));
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < jobs; ++i) threads.emplace_back([&batch, &job = *all[i]] { batch.work(job); });
    batch.work(*all[0]);
    for (std::thread& thread : threads) thread.join();
}

RunSummary refused(RunRefusal why, RunObserver& observer, int error = 0, int keptFile = -1) {
    RunSummary summary;
    summary.sourceReadable = true;
    summary.refused = why;
    summary.refusalError = error;
    summary.keptFileInvolved = keptFile;
    observer.runFinished(summary);
    return summary;
}

// A folder given by the user, opened once, with the errno of a failed open.
struct GivenFolder {
    explicit GivenFolder(const std::string& path) : fd(openGivenFolder(path)), openError(fd ? 0 : errno) {}
    UniqueFd fd;
    int openError;
};

// The errno of the first check the open folder fails: its open, then the access it needs.
int unusable(const GivenFolder& folder, int access) {
    if (!folder.fd) return folder.openError;
    return ::faccessat(folder.fd.get(), ".", access, AT_EACCESS) == 0 ? 0 : errno;
}

// The folder a path names its last part in: "a/b/" gives "a".
std::string parentOf(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return folderOf(path);
}

// A missing destination of a recursive run is made: its parent must let it be.
int unusableDest(const GivenFolder& dest, const std::string& destFolder, bool recursive) {
    if (recursive && !dest.fd && dest.openError == ENOENT)
        return unusable(GivenFolder(parentOf(destFolder)), W_OK | X_OK);
    return unusable(dest, W_OK | X_OK);
}

// Which of the two folders a run can't use, if either, and the errno of the check it failed.
RunRefusal unusableFolder(const GivenFolder& source, const GivenFolder& dest, const std::string& destFolder,
                          bool recursive, int& error) {
    if ((error = unusable(source, R_OK | X_OK))) return RunRefusal::SourceUnusable;
    if ((error = unusableDest(dest, destFolder, recursive))) return RunRefusal::DestUnusable;
    return RunRefusal::None;
}

std::optional<FileId> idOfPath(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return idOf(info);
}

}  // namespace

std::optional<double> secondsLeft(std::size_t done, std::size_t total, double elapsedSeconds) {
    if (done == 0 || done > total) return std::nullopt;
    return elapsedSeconds * static_cast<double>(total - done) / static_cast<double>(done);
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

unsigned partOf(const std::string& relativePath, unsigned count) {
    const auto digest = sha256Of(relativePath);
    std::uint64_t number = 0;
    for (std::size_t i = 0; i < 8; ++i) number = number << 8 | digest[i];
    return static_cast<unsigned>(number % count);
}

RunSummary runFolder(const std::string& sourceFolder, const std::string& destFolder, const RunOptions& options,
                     RunObserver& observer) {
    const GivenFolder source(sourceFolder);
    GivenFolder dest(destFolder);
    int error = 0;
    if (options.refuseUnusableFolders) {
        const RunRefusal unusable = unusableFolder(source, dest, destFolder, options.recursive, error);
        if (unusable != RunRefusal::None) return refused(unusable, observer, error);
    }
    const UniqueFd& sourceTop = source.fd;
    const std::optional<FileId> sourceId = sourceTop ? idOf(sourceTop.get()) : std::nullopt;
    const std::optional<FileId> destId = dest.fd ? idOf(dest.fd.get()) : idOfPath(destFolder);
    if (options.recursive && sourceId && destId && sourceId != destId && liesInside(sourceTop.get(), *destId))
        return refused(RunRefusal::SourceInsideDest, observer);
    std::optional<Listing> listing;
    if (sourceId)
        listing = options.recursive ? listTree(sourceTop.get(), destId, options.select)
                                    : listFolder(sourceTop.get(), options.select);
    if (!listing) {
        const RunSummary unreadableSource;
        observer.runFinished(unreadableSource);
        return unreadableSource;
    }
    const std::size_t matchedInTree = listing->files.size();
    if (options.part) keepPart(listing->files, *options.part);
    for (const KeptFile& kept : options.keptFiles)
        if (isFileOfRun(kept, *listing, dest.fd.get()))
            return refused(RunRefusal::KeptFileInvolved, observer, 0, kept.fd);
    for (const SkippedFolder& skipped : listing->skipped) observer.folderSkipped(skipped.path, skipped.why);
    observer.runStarted(listing->files.size());

    std::optional<DestinationFolders> folders;
    if (options.clean.mode != CopyMode::DryRun)
        folders.emplace(destFolder, std::move(dest.fd), listing->folders, options.recursive);
    Batch batch(listing->files, sourceFolder, destFolder, options, observer);
    const std::size_t jobs =
        std::max<std::size_t>(1, std::min<std::size_t>(std::max(options.jobs, 1), listing->files.size()));
    WorkerSettings settings = options.worker.value_or(defaultWorkerSettings(static_cast<int>(jobs)));
    if (options.end) settings.end = options.end;
    cleanWithJobs(batch, jobs, settings, sourceTop.get(), *listing, folders ? &*folders : nullptr);
    batch.tellUnstarted();
    folders.reset();  // their own modes back before the run is over

    RunSummary summary = batch.summary();
    summary.foldersUnreadable = unreadable(listing->skipped);
    summary.matchedNoPattern = listing->matchedNoPattern;
    summary.matchedInTree = matchedInTree;
    observer.runFinished(summary);
    return summary;
}

}  // namespace lorvane
