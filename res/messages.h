// Texts the user reads in message boxes, in the window and on the command line, and the one
// place that fills them in.
#pragma once

#include "clean/file_result.h"

#include <string>
#include <vector>

namespace res {

inline constexpr char kChooseBothFolders[] =
    "Choose a source folder and a destination folder first.";
inline constexpr char kSelectFolderTitle[] = "Select a DICOM folder...";
inline constexpr char kStopping[] = "Stopping once the files in hand are done...";

// "Error saving file: <path>"
std::string errorSavingFile(const std::string& destPath);
// "Done. <count> file(s) modified."
std::string doneFilesModified(int count);
// "Cannot read folder: <path>"
std::string cannotReadFolder(const std::string& folder);

// The progress window's lines: "Cleaning <name>", "<done> of <total> files", "About 1:05 left".
std::string cleaningFile(const std::string& name);
std::string filesDoneOfTotal(std::size_t done, std::size_t total);
std::string timeLeft(double seconds);

// What became of a run's files; for a dry run, what would have.
struct RunCounts {
    std::size_t saved = 0;
    std::size_t notSaved = 0;
    std::size_t notStarted = 0;  // left by a stop
    std::size_t alreadySaved = 0;  // passed over: saved by an earlier run, and still as it left them
    std::size_t leftAlone = 0;     // not DICOM files
    std::size_t passedOver = 0;    // matched no pattern
};
// lorvane-clean's closing summary: "5 written, 90 already saved, 2 not saved, 40 not started
// (stopped), 3 left alone, 7 matched no pattern", or "5 would be written, 2 would not be
// saved" for a dry run. A zero count is left out, but for the first and, after a stop, the
// files not started.
std::string runSummary(const RunCounts& counts, bool stopped, bool dryRun);

// lorvane-clean's second line after a usage error.
inline constexpr char kTryHelp[] = "Try 'lorvane-clean --help' for more information.";

// What the DICOM toolkit said about a file, line by line, and how many lines were left out.
std::vector<std::string> fileMessages(const lorvane::FileResult& result);

// Why a file was not saved, in a few words: "not a whole DICOM file: ends inside its pixel data".
std::string notSavedReason(const lorvane::FileResult& result);

}  // namespace res
