// Where copies are written before they replace their targets.
#pragma once

#include "file_result.h"
#include "written_copy.h"

#include <map>
#include <optional>
#include <string>

namespace lorvane {

class StagedFile;

// Folders of one job of a run, one in each destination folder it writes into, made at the
// first copy for that folder: ".lorvane-XXXXXXXXXXXXXXXX" (16 random hex digits; never
// matching "*.ima"), mode 0700, so that what is being written is its owner's alone, and a
// copy moves into place within its file system. Copies inside are named "N.tmp". Jobs
// writing at once each have their own: in a folder shared, each would wait for the others.
class Staging {
public:
    Staging() = default;
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;
    ~Staging();  // removes the folders, empty once every StagedFile is gone

    // A fresh name for a copy that is to replace targetPath; nothing, and why in failure, when
    // no staging folder can be made beside targetPath.
    std::optional<StagedFile> reserve(const std::string& targetPath, NotSavedReason& failure);

private:
    std::optional<std::string> folderFor(const std::string& destFolder, NotSavedReason& failure);

    std::map<std::string, std::string> folders_;  // destination folder, its staging folder
    unsigned long copies_ = 0;
};

// A copy's name in a staging folder, the copy removed with it unless committed.
class StagedFile {
public:
    StagedFile(std::string path, std::string targetPath);
    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&&) = delete;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile();

    const std::string& path() const { return path_; }

    // Moves the copy, written whole, to the target: as it stands to a new name; over an
    // existing one once settled (WrittenCopy::settle, source being the file cleaned). None
    // when moved, else why not.
    NotSavedReason commit(const std::optional<FileId>& source);

private:
    std::string path_;
    std::string targetPath_;
    bool pending_ = true;
};

}  // namespace lorvane
