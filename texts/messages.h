// The texts lorvane-clean prints, those of them the window shows too, and the one place that
// fills them in.
#pragma once

#include "clean/file_result.h"
#include "clean/folder_run.h"
#include "clean/own_file.h"

#include <optional>
#include <string>
#include <vector>

namespace lorvane::texts {


// "Error saving file: <path>"
std::string errorSavingFile(const std::string& destPath);
// "Done. <count> file(s) modified."
std::string doneFilesModified(int count);
// "Cannot read folder: <path>"
std::string cannotReadFolder(const std::string& folder);

// lorvane-clean's closing summary: "5 written, 90 already saved, 2 not saved, 40 not started
// (stopped), 3 left alone, 7 matched no pattern", or "5 would be written, 2 would not be
// saved" for a dry run. A zero count is left out, but for the first and, after a stop, the
// files not started.
std::string runSummary(const lorvane::RunSummary& run, bool stopped, bool dryRun);

// lorvane-clean's lines about a run, each after "lorvane-clean: " but for the progress line.
std::string skippedLinkToFolder(const std::string& path);      // "skipped link to a folder: <path>"
std::string skippedFolderSeenBefore(const std::string& path);  // "skipped folder seen before (a loop): <path>"
// "skipped link: <path> (its owner doesn't own the file it leads to)"
std::string skippedLink(const std::string& path);
// "Would not save file: <path>", a dry run's line in place of errorSavingFile.
std::string wouldNotSaveFile(const std::string& destPath);
// "Would modify <count> file(s).", the last line of a dry run.
std::string wouldModifyFiles(int count);
// "no space at the destination, on the file system mounted at <mountPoint>: the run ended there"
std::string outOfSpace(const std::string& mountPoint);
// "<count> file(s) matched no pattern, and none was cleaned: --match GLOB takes files by
// name, --all every DICOM file"
std::string nothingMatched(std::size_t matchedNoPattern);
// "<source> lies inside <dest>: a recursive run would write over its own files"
std::string sourceInsideDest(const std::string& source, const std::string& dest);
// The files a run writes besides the copies, as the lines below name them.
inline constexpr char kTheReport[] = "the report";
inline constexpr char kTheChecksumList[] = "the checksum list";
// "<file> <path>": "the report out.jsonl"
std::string fileAt(const char* file, const std::string& path);
// "<file> is a file of the run", file as fileAt names it.
std::string fileOfTheRun(const std::string& file);
// "can't write <file> <path>: <error>"
std::string cantWrite(const char* file, const std::string& path, const std::string& error);
// Why a file of the run besides its copies is not opened: "it is a symbolic link, not
// followed", ..., or the system's words for error.
std::string ownFileRefusal(lorvane::OwnFileRefusal why, int error);
// "can't read <file> <path>: <why>"
std::string cantRead(const char* file, const std::string& path, const std::string& why);
// "<file> <path> holds a line longer than 1 MiB, at byte <at>: not read further"
std::string lineTooLong(const char* file, const std::string& path, long long at);
// "the report and the checksum list are one file: <path>"
std::string reportIsChecksumList(const std::string& path);
// "<file> could not be written whole: <path>"
std::string notWrittenWhole(const char* file, const std::string& path);
// "m:ss"
std::string minutesAndSeconds(double seconds);
// The progress line on a terminal: "5/20 files, 2.5 files/s, 0:06 left", "?" for the time
// left while unknown.
std::string progressLine(int done, int total, double filesPerSecond, std::optional<double> secondsLeft);

// What the DICOM toolkit said about a file, line by line, and how many lines were left out.
std::vector<std::string> fileMessages(const lorvane::FileResult& result);

// Why a file was not saved, in a few words: "not a whole DICOM file: ends inside its pixel data".
std::string notSavedReason(const lorvane::FileResult& result);

}  // namespace lorvane::texts
