// Cleans the entries a selection takes ("*.ima" by default) of a folder, or of a tree of
// folders, into another, reporting to an observer.
#pragma once

#include "clean/file_cleaner.h"
#include "clean/file_result.h"
#include "clean/own_file.h"
#include "clean/selection.h"

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace lorvane {

// One file of a run: its place in the list, its name (its path relative to the source
// folder) and its two paths.
struct RunEntry {
    std::size_t index;
    const std::string& name;
    std::string sourcePath;
    std::string destPath;
};

// Why a run didn't start, having written nothing.
enum class RunRefusal {
    None,
    SourceInsideDest,   // a recursive run would write over its own sources
    KeptFileInvolved,   // one of RunOptions::keptFiles is a source or a destination of the run
    SourceUnusable,     // RunOptions::refuseUnusableFolders: the source is not a readable folder
    DestUnusable,       // RunOptions::refuseUnusableFolders: the destination is not a writable folder
};

struct RunSummary {
    bool sourceReadable = false;
    RunRefusal refused = RunRefusal::None;
    int refusalError = 0;   // SourceUnusable, DestUnusable: the errno of the call that failed
    std::size_t files = 0;  // matching entries listed
    int saved = 0;
    std::size_t notSaved = 0;
    std::size_t notStarted = 0;  // left by a stop, or by a destination out of space
    std::size_t leftAlone = 0;   // not DICOM files, with RunOptions::clean.leaveNonDicomAlone
    std::size_t matchedNoPattern = 0;  // files the selection didn't take, see Listing::matchedNoPattern
    std::size_t matchedInTree = 0;  // files the selection took, those of every part included
    std::size_t alreadySaved = 0;  // saved by an earlier run, and still as it left them
    bool stopped = false;   // the stop flag, or a destination out of space, left files unstarted
    // RunOptions::endWhenOutOfSpace: the destination path of the file whose copy found no
    // space, which ended the run.
    std::optional<std::string> outOfSpaceAt;
    std::size_t foldersUnreadable = 0;  // below the source folder, in a recursive run
    int keptFileInvolved = -1;          // KeptFileInvolved: the fd of that one of RunOptions::keptFiles
};

// Told what a run does. Calls never overlap, but with several jobs they come from the run's
// threads. Files finish in the order of the list, whatever order the jobs end them in; while
// fileFinished runs, no further file starts.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    // While the tree is listed, before runStarted: a folder not gone into, and why.
    virtual void folderSkipped(const std::string& /*path*/, FolderSkip /*why*/) {}
    virtual void runStarted(std::size_t /*files*/) {}
    virtual void fileStarted(const RunEntry& /*entry*/) {}
    virtual void fileFinished(const RunEntry& /*entry*/, const FileResult& /*result*/) {}
    // In place of fileFinished, a file not cleaned again: saved as earlier tells (an entry of
    // RunOptions::savedEarlier), and still as it was left then.
    virtual void fileAlreadySaved(const RunEntry& /*entry*/, const FileResult& /*earlier*/) {}
    // After a stop, each file the stop left unstarted, in list order.
    virtual void fileSkipped(const RunEntry& /*entry*/) {}
    virtual void runFinished(const RunSummary& /*summary*/) {}
};

// Part index of count: a share of the files that depends on nothing but their paths.
struct Part {
    unsigned index;
    unsigned count;
};

// Files saved by earlier runs, by their paths relative to the source folder, each with its
// result (saved, with its sourceState and outputState).
using SavedFiles = std::unordered_map<std::string, FileResult>;

struct RunOptions {
    int jobs = 1;                             // files cleaned at once, each by a worker of its own
    const std::atomic<bool>* stop = nullptr;  // once set, no further file is started
    std::optional<WorkerSettings> worker;     // default: defaultWorkerSettings() of the jobs run
    bool recursive = false;                   // the folders below the source too, see listTree
    FileSelection select{};                   // which entries are taken: "*.ima" by default
    std::optional<Part> part{};               // only the files whose partOf is part's index
    CleanOptions clean{};                     // a dry run, verification, digests, states
    std::vector<KeptFile> keptFiles{};        // files the run must neither read nor write
    const SavedFiles* savedEarlier = nullptr; // not cleaned again while still as saved, see stillAsSaved
    // A source that is not a readable folder, or a destination that is missing (unless a
    // recursive run makes it), not a folder or not writable, refuses the whole run; else each
    // file tells it.
    bool refuseUnusableFolders = false;
    const std::atomic<bool>* end = nullptr;  // once set, with stop, the files in hand end: see WorkerSettings
    // The first copy not saved for want of space (NotSavedReason::NoSpace) ends the run: the
    // files in hand finish, no other starts.
    bool endWhenOutOfSpace = false;
};

// Seconds until the last of total files is done, at the pace of the done ones in
// elapsedSeconds; none before the first is done.
std::optional<double> secondsLeft(std::size_t done, std::size_t total, double elapsedSeconds);

// One job per processor online, as the front ends run by default; at least 1.
int onlineProcessors();

// The workers' settings when none are given: memory shared out among the jobs.
WorkerSettings defaultWorkerSettings(int jobs);

// Which of count parts a file belongs to, from its path relative to the source folder: the
// first 8 bytes of the path's SHA-256, as a big-endian number, modulo count.
unsigned partOf(const std::string& relativePath, unsigned count);

// Lists the matching entries of sourceFolder (all of them before the first file is written),
// cleans each into destFolder under the same name, and tells observer. The two folders are
// opened as named, once; everything below them is reached from those descriptors, never
// through a symbolic link. A recursive run lists the whole tree (destFolder, if it lies
// inside, excluded) and makes each destination folder, destFolder included, before the first
// file written into it; a dry run makes none. Refused, before observer hears of any file, when
// a recursive run's sourceFolder lies inside destFolder (other than the two being one), when
// one of options.keptFiles is a source or destination of the run, or when the folders can't
// be used and options.refuseUnusableFolders says so (a dry run checks them as the run would).
// A file of options.savedEarlier still as saved is not cleaned again, its folders looked at but not
// written.
RunSummary runFolder(const std::string& sourceFolder, const std::string& destFolder, const RunOptions& options,
                     RunObserver& observer);

}  // namespace lorvane
