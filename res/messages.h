// Texts the user reads in message boxes, in the window and on the command line.
#pragma once

namespace res {

inline constexpr char kErrorSavingFile[] = "Error saving file: %s";
inline constexpr char kDoneFilesModified[] = "Done. %d file(s) modified.";
inline constexpr char kChooseBothFolders[] =
    "Choose a source folder and a destination folder first.";
inline constexpr char kSelectFolderTitle[] = "Select a DICOM folder...";
inline constexpr char kNoDisplay[] =
    "%s: no display to open the window on (DISPLAY is not set); run it on a desktop, "
    "or under xvfb-run.\n";

}  // namespace res
