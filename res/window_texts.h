// Texts the window alone shows; those lorvane-clean prints too are in texts/messages.h.
#pragma once

#include <cstddef>
#include <string>

namespace lorvane::res {

inline constexpr char kChooseBothFolders[] =
    "Choose a source folder and a destination folder first.";
inline constexpr char kSelectFolderTitle[] = "Select a DICOM folder...";
inline constexpr char kStopping[] = "Stopping once the files in hand are done...";
// The progress window's lines: "Cleaning <name>", "<done> of <total> files", "About 1:05 left".
std::string cleaningFile(const std::string& name);
std::string filesDoneOfTotal(std::size_t done, std::size_t total);
std::string timeLeft(double seconds);

}  // namespace lorvane::res
