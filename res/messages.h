// Texts the user reads in message boxes, in the window and on the command line, and the one
// place that fills them in.
#pragma once

#include "clean/file_result.h"

#include <string>

namespace res {

inline constexpr char kChooseBothFolders[] =
    "Choose a source folder and a destination folder first.";
inline constexpr char kSelectFolderTitle[] = "Select a DICOM folder...";
inline constexpr char kNoDisplay[] =
    "%s: no display to open the window on (DISPLAY is not set); run it on a desktop, "
    "or under xvfb-run.\n";

// "Error saving file: <path>"
std::string errorSavingFile(const std::string& destPath);
// "Done. <count> file(s) modified."
std::string doneFilesModified(int count);
// "Cannot read folder: <path>"
std::string cannotReadFolder(const std::string& folder);

// Why a file was not saved, in a few words: "not a whole DICOM file: ends inside its pixel data".
std::string notSavedReason(const lorvane::FileResult& result);

}  // namespace res
