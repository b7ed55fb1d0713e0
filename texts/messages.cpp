/*
 * Turns the results of a cleaning run into the English text a user reads: why a file was not
 * saved, how far a run has come, what it amounts to, and why a file or folder was passed over or
 * refused. The functions print nothing and keep nothing between calls. For a single file,
 * notSavedReason starts from the fixed sentence for the reason code and makes it more exact with
 * the element, signal or detail held in the result, while fileMessages supplies the toolkit's own
 * lines. Dry runs get wording of their own, so that nothing is said to be written.
 */
#include "messages.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace lorvane::texts {
namespace {

using lorvane::NotSavedReason;

// Returns string literals, so the pointer stays valid and callers need not free it. Callers that
// add to it must first make it a std::string.
const char* reasonText(NotSavedReason reason) {
    // There is no default case, which lets a compiler that checks enum switches warn when a new
    // reason has no text here.
    switch (reason) {
    case NotSavedReason::None: return "saved";
    case NotSavedReason::SourceUnreadable: return "the source can't be opened or read";
    case NotSavedReason::SourceNotAFile: return "the source is not a file";
    case NotSavedReason::NotDicom: return "not a DICOM file";
    case NotSavedReason::EndsEarly: return "not a whole DICOM file: ends early";
    case NotSavedReason::LengthMismatch:
        return "not a whole DICOM file: a sequence or item doesn't hold its length";
    case NotSavedReason::Damaged: return "not a whole DICOM file";
    case NotSavedReason::UnwritableTransferSyntax: return "its transfer syntax can't be written";
    case NotSavedReason::TooLarge: return "too large to hold in memory";
    case NotSavedReason::NoDictionary: return "the DICOM data dictionary is not loaded";
    case NotSavedReason::ToolkitCrashed: return "the DICOM toolkit crashed on it";
    case NotSavedReason::TimedOut: return "took longer than its time bound";
    case NotSavedReason::WorkerNotStarted: return "the cleaning worker could not be started";
    case NotSavedReason::SourceChanged: return "the source changed while it was being cleaned";
    case NotSavedReason::NoSpace: return "no space at the destination";
    case NotSavedReason::NoAccess: return "no access to the destination";
    case NotSavedReason::ReadOnlyFileSystem: return "the destination is read-only";
    case NotSavedReason::FolderMissing: return "the destination folder doesn't exist";
    case NotSavedReason::FolderInTheWay: return "a folder is in the way at the destination";
    case NotSavedReason::NotWrittenWhole: return "the destination could not be written whole";
    case NotSavedReason::MoveFailed: return "the cleaned copy could not be moved into place";
    case NotSavedReason::VerificationFailed: return "verification failed";
    case NotSavedReason::ToolkitCantWrite: return "the DICOM toolkit can't write it";
    case NotSavedReason::CopyUnreadable: return "the copy doesn't read back whole";
    case NotSavedReason::LinkNotFollowed:
        return "a symbolic link whose owner doesn't own the file it leads to, not followed";
    case NotSavedReason::SourceFolderReplaced: return "its folder was replaced during the run";
    case NotSavedReason::FolderIsLink: return "the destination folder is a symbolic link, not followed";
    case NotSavedReason::FolderNotAFolder: return "the destination folder's name is taken by a file";
    case NotSavedReason::FolderReplaced: return "the destination folder was replaced during the run";
    case NotSavedReason::WorkerStopped: return "the worker was stopped";
    case NotSavedReason::RunStopped: return "the run was stopped while it was being cleaned";
    case NotSavedReason::RecordOffsetDangling: return "not a whole DICOMDIR: a record offset leads to no record";
    }
    // Reached for a value that matches no case above.
    return "unknown";
}

// Pixel data is named in words. Any other element is shown by its tag in upper-case hex, padded to
// four digits: group 0x10 and element 0x20 give "element (0010,0020)".
std::string elementName(const lorvane::TagNumber& tag) {
    if (tag.group == 0x7FE0 && tag.element == 0x0010) return "its pixel data";
    char text[32];
    std::snprintf(text, sizeof text, "element (%04X,%04X)", tag.group, tag.element);
    return text;
}

}  // namespace

std::string minutesAndSeconds(double seconds) {
    // Rounding comes before the split into minutes and seconds, so 59.6 becomes 60 and prints as
    // "1:00". Rounding the seconds after the split would give "0:60". Minutes are not carried into
    // hours: 3725 seconds print as "62:05".
    const long whole = std::lround(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

std::string errorSavingFile(const std::string& destPath) { return "Error saving file: " + destPath; }

std::string doneFilesModified(int count) {
    return "Done. " + std::to_string(count) + " file(s) modified.";
}

std::string cannotReadFolder(const std::string& folder) { return "Cannot read folder: " + folder; }

// Lists the counts of a run, separated by commas: 3 saved and 1 not saved give "3 written, 1 not
// saved", or "3 would be written, 1 would not be saved" for a dry run.
std::string runSummary(const lorvane::RunSummary& run, bool stopped, bool dryRun) {
    struct Part {
        std::size_t count;
        const char* words;
        bool shown;
    };
    // The order of the rows is the order in the text. The first row is shown even at zero, so the
    // summary is never empty. A stopped run shows its unstarted files even when there are none,
    // which tells the reader that it was stopped; the other rows appear when their count is above
    // zero.
    const Part parts[] = {
        {static_cast<std::size_t>(run.saved), dryRun ? "would be written" : "written", true},
        {run.alreadySaved, "already saved", run.alreadySaved > 0},
        {run.notSaved, dryRun ? "would not be saved" : "not saved", run.notSaved > 0},
        {run.notStarted, "not started (stopped)", stopped || run.notStarted > 0},
        {run.leftAlone, "left alone", run.leftAlone > 0},
        {run.matchedNoPattern, "matched no pattern", run.matchedNoPattern > 0},
    };
    std::string text;
    // The comma is put before a part once there is text, so hidden rows leave no stray separators.
    for (const Part& part : parts)
        if (part.shown) text += (text.empty() ? "" : ", ") + std::to_string(part.count) + " " + part.words;
    return text;
}

std::string skippedLinkToFolder(const std::string& path) { return "skipped link to a folder: " + path; }

std::string skippedFolderSeenBefore(const std::string& path) {
    return "skipped folder seen before (a loop): " + path;
}

std::string skippedLink(const std::string& path) {
    return "skipped link: " + path + " (its owner doesn't own the file it leads to)";
}

std::string wouldNotSaveFile(const std::string& destPath) { return "Would not save file: " + destPath; }

std::string wouldModifyFiles(int count) { return "Would modify " + std::to_string(count) + " file(s)."; }

std::string outOfSpace(const std::string& mountPoint) {
    // Reuses the sentence for NoSpace, so the end of the run and a single file's failure are
    // worded alike.
    return std::string(reasonText(NotSavedReason::NoSpace)) + ", on the file system mounted at " + mountPoint +
           ": the run ended there";
}

std::string nothingMatched(std::size_t matchedNoPattern) {
    return std::to_string(matchedNoPattern) +
           " file(s) matched no pattern, and none was cleaned: --match GLOB takes files by name, --all every DICOM file";
}

std::string sourceInsideDest(const std::string& source, const std::string& dest) {
    return source + " lies inside " + dest + ": a recursive run would write over its own files";
}

std::string fileOfTheRun(const std::string& file) { return file + " is a file of the run"; }

// The parentheses make a std::string of the space and the path first; without them two character
// pointers would be added, which doesn't compile.
std::string fileAt(const char* file, const std::string& path) { return file + (" " + path); }

std::string cantWrite(const char* file, const std::string& path, const std::string& error) {
    return "can't write " + fileAt(file, path) + ": " + error;
}

// The error number is read for SystemError alone and must then be an errno value; for the other
// refusals it is ignored.
std::string ownFileRefusal(lorvane::OwnFileRefusal why, int error) {
    using lorvane::OwnFileRefusal;
    switch (why) {
    // Leaves the switch for the return at the end, as does a value that matches no case.
    case OwnFileRefusal::None: break;
    case OwnFileRefusal::SystemError: return std::strerror(error);
    case OwnFileRefusal::Link: return "it is a symbolic link, not followed";
    case OwnFileRefusal::NotRegular: return "it is not a regular file";
    case OwnFileRefusal::NotOwn: return "another user owns it";
    case OwnFileRefusal::OtherNames: return "it has other names (hard links)";
    case OwnFileRefusal::FolderShared: return "its folder lets other users replace files in it, and is not sticky";
    }
    return "";
}

std::string cantRead(const char* file, const std::string& path, const std::string& why) {
    return "can't read " + fileAt(file, path) + ": " + why;
}

std::string lineTooLong(const char* file, const std::string& path, long long at) {
    // The position is a byte offset, not a line number.
    return fileAt(file, path) + " holds a line longer than 1 MiB, at byte " + std::to_string(at) + ": not read further";
}

std::string reportIsChecksumList(const std::string& path) {
    return "the report and the checksum list are one file: " + path;
}

std::string notWrittenWhole(const char* file, const std::string& path) {
    return file + (" could not be written whole: " + path);
}

// An estimate that isn't known yet is passed as an empty optional and shown as "?". For 3 of 10
// files at 1.5 files per second with 90 seconds left, the line is "3/10 files, 1.5 files/s, 1:30
// left".
std::string progressLine(int done, int total, double filesPerSecond, std::optional<double> secondsLeft) {
    char text[96];
    // The string from minutesAndSeconds is a temporary, but it lives until the end of this whole
    // statement, so its c_str() is still valid while snprintf reads it. Text beyond the buffer
    // would be cut, not written past it.
    std::snprintf(text, sizeof text, "%d/%d files, %.1f files/s, %s left", done, total, filesPerSecond,
                  secondsLeft ? minutesAndSeconds(*secondsLeft).c_str() : "?");
    return text;
}

std::vector<std::string> fileMessages(const lorvane::FileResult& result) {
    // Works on a copy, so the closing line about left-out messages is not added to the result
    // itself.
    std::vector<std::string> lines = result.messages;
    if (result.messagesLeftOut > 0)
        lines.push_back("(" + std::to_string(result.messagesLeftOut) + " more lines of the toolkit's messages left out)");
    return lines;
}

// The special cases come first and return at once; what they don't take falls through to the
// general sentence, with the detail added where there is one.
std::string notSavedReason(const lorvane::FileResult& result) {
    // Without a known element, a file that ends early goes on to the general sentence below.
    if (result.reason == NotSavedReason::EndsEarly && result.where)
        return "not a whole DICOM file: ends inside " + elementName(*result.where);
    // Both outcomes return here, so a detail is never added to a failed verification. A missing
    // element is taken to mean that the comparison could not be made, not that a difference was
    // found.
    if (result.reason == NotSavedReason::VerificationFailed)
        return result.where ? "verification failed: the copy differs in " + elementName(*result.where)
                            : "verification failed: the copy or its source can't be read again";
    // The signal number is added to the reason: for signal 9 the text ends "(signal 9)".
    if (result.reason == NotSavedReason::WorkerStopped)
        return std::string(reasonText(result.reason)) + " (signal " + std::to_string(result.signal) + ")";
    // What a file not DICOM holds is told of the files left alone, which are not errors.
    const bool detailShown = result.reason != NotSavedReason::NotDicom || result.leftAlone;
    // A file that is not DICOM and was not left alone gets the bare reason, even when a detail is
    // present.
    if (!result.detail.empty() && detailShown) return std::string(reasonText(result.reason)) + ": " + result.detail;
    return reasonText(result.reason);
}

}  // namespace lorvane::texts
