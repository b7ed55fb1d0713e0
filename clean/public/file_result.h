// What became of one file, as a value: saved, or not saved and why.
#pragma once

#include "removed_attributes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lorvane {

enum class CleanOutcome { Saved, NotSaved, LeftAlone };  // LeftAlone: not a DICOM file, not read

// Why a file was not saved. Numbered as the worker sends them: keep the numbers.
enum class NotSavedReason : std::uint8_t {
    None = 0,
    SourceUnreadable = 1,          // can't be opened or read
    SourceNotAFile = 2,            // a folder, a device, a pipe
    NotDicom = 3,                  // no DICOM header, and no data set to be read
    EndsEarly = 4,                 // ends before its data set does
    LengthMismatch = 5,            // a sequence or item doesn't hold what its length says
    Damaged = 6,                   // the toolkit refused it for another reason
    UnwritableTransferSyntax = 7,  // big-endian implicit VR, or none known
    TooLarge = 8,                  // needs more memory than a worker may take
    NoDictionary = 9,              // the toolkit's data dictionary isn't loaded
    ToolkitCrashed = 10,
    TimedOut = 11,
    WorkerNotStarted = 12,
    SourceChanged = 13,            // another program changed or replaced it meanwhile
    NoSpace = 14,                  // disk full, a quota, a file-size limit
    NoAccess = 15,
    ReadOnlyFileSystem = 16,
    FolderMissing = 17,            // the destination folder doesn't exist
    FolderInTheWay = 18,           // a folder has the destination's name
    NotWrittenWhole = 19,          // another write error, or a copy found short
    MoveFailed = 20,               // the copy couldn't be moved over the destination name
    VerificationFailed = 21,       // the copy read back differs from the source
    ToolkitCantWrite = 22,         // the toolkit's save failed, but not in a system call
    CopyUnreadable = 23,           // the copy written doesn't read back whole
    LinkNotFollowed = 24,          // a link whose owner doesn't own its target, unless the runner's
    SourceFolderReplaced = 25,     // its folder became a link or another folder after the listing
    FolderIsLink = 26,             // the destination folder is a symbolic link: not followed
    FolderNotAFolder = 27,         // a file has the destination folder's name
    FolderReplaced = 28,           // the destination folder made was swapped for another
    WorkerStopped = 29,            // the worker was ended by a signal from outside
    RunStopped = 30,               // the run was ended while the file was in hand
    RecordOffsetDangling = 31,     // a DICOMDIR's record offset leads to no record
};
inline constexpr NotSavedReason kLastNotSavedReason = NotSavedReason::RecordOffsetDangling;

// Which file a name led to, its size and its times of change, as stat gave them: a file
// still in this state was not replaced, written or changed in any way since.
struct FileState {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;  // nanoseconds since the epoch
    std::int64_t ctimeNs = 0;

    bool operator==(const FileState& o) const {
        return device == o.device && inode == o.inode && size == o.size && mtimeNs == o.mtimeNs &&
               ctimeNs == o.ctimeNs;
    }
    bool operator!=(const FileState& o) const { return !(*this == o); }
};

// A file's size and the SHA-256 of its bytes.
struct ContentDigest {
    std::uint64_t size = 0;
    std::array<std::uint8_t, 32> sha256{};
};

// The instance a DICOM file holds, as its data set names it: each value as it stands, its
// padding left out; empty where the data set has none.
struct InstanceIdentity {
    std::string sopClassUid;
    std::string sopInstanceUid;
    std::string studyInstanceUid;
    std::string seriesInstanceUid;
};

// Saved exactly when there is no reason it was not.
struct FileResult {
    NotSavedReason reason = NotSavedReason::None;
    bool leftAlone = false;           // NotDicom, and not an error: a file the run was not to clean
    std::optional<TagNumber> where;   // EndsEarly: the top-level element it ends in;
                                      // VerificationFailed: the first element that differs
    TagList removed;                  // those of the table removed that were there and went
    std::string transferSyntaxUid;    // as read, when the file was read
    InstanceIdentity instance;        // as read, when the file was read
    int signal = 0;                   // WorkerStopped: the signal that ended the worker
    std::string detail;               // ToolkitCantWrite, CopyUnreadable: the toolkit's own words;
                                      // NotDicom: what the file holds instead
    // Filled in by cleanImage when asked, never by the worker: the source as the worker read
    // it (when it could be read), and the copy that was moved into place (when saved).
    std::optional<ContentDigest> sourceDigest;
    std::optional<ContentDigest> outputDigest;
    // Filled in by the worker's owner: what the worker wrote on its standard error (the
    // toolkit's messages) while it had the file, line by line; the lines past those kept.
    std::vector<std::string> messages;
    std::size_t messagesLeftOut = 0;
    // Also when asked: the source as opened, and the copy under its name once moved there.
    std::optional<FileState> sourceState;
    std::optional<FileState> outputState;

    bool saved() const { return reason == NotSavedReason::None; }
    bool failed() const { return !saved() && !leftAlone; }
    CleanOutcome outcome() const {
        return saved() ? CleanOutcome::Saved : leftAlone ? CleanOutcome::LeftAlone : CleanOutcome::NotSaved;
    }
};

inline FileResult notSaved(NotSavedReason reason) {
    FileResult result;
    result.reason = reason;
    return result;
}

// A file the toolkit doesn't read as DICOM (result), left as it is; what the toolkit said
// while it tried is not about a DICOM file, and goes.
inline FileResult leftAlone(FileResult result = notSaved(NotSavedReason::NotDicom)) {
    result.leftAlone = true;
    result.reason = NotSavedReason::NotDicom;
    result.messages.clear();
    result.messagesLeftOut = 0;
    return result;
}

// The reason for a failed write, open or move of the destination, from its errno.
NotSavedReason destinationReason(int error, NotSavedReason otherwise);

}  // namespace lorvane
