// Texts the user reads in message boxes and on the command line.
#pragma once

namespace res {

inline constexpr char kErrorSavingFile[] = "Error saving file: %s";
inline constexpr char kDoneFilesModified[] = "Done. %d file(s) modified.";
inline constexpr char kChooseBothFolders[] =
    "Choose a source folder and a destination folder first.";

}  // namespace res
