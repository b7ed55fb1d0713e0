// Where copies are written before they replace their targets.
#pragma once

#include "file_result.h"
#include "folder_access.h"

#include <optional>
#include <string>

namespace lorvane {

class StagedFile;

// One job's folder ".lorvane-XXXXXXXXXXXXXXXX" (16 random hex digits; never listed
// as a source) in the destination folder it writes into now, made at its first copy there and
// removed when the job moves to another folder or ends. Mode 0700, so that what is being
// written is its owner's alone, and held open, so that a name swapped in its place by
// someone else is never written through; a copy moves into place within its file system.
// Copies inside are "N.tmp". Jobs writing at once each have their own: in a folder shared,
// each would wait for the others.
class Staging {
public:
    Staging() = default;
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;
    ~Staging();

    // Copies are for files in the open folder destFolder from now on; the staging folder in
    // the folder before, if any, is removed.
    void moveTo(int destFolder);

    // A new name for a copy to replace a file in the folder moved to, in the staging folder
    // (made at the first); nothing, and why in failure, when the folder can't be made. Only
    // one StagedFile of a Staging lives at a time.
    std::optional<StagedFile> create(NotSavedReason& failure);

private:
    NotSavedReason makeFolder();
    void removeFolder();

    UniqueFd destFolder_;  // where the staging folder is, or is to be made
    std::string name_;
    UniqueFd folder_;
    unsigned long copies_ = 0;
};

// Whether name is that of a staging folder: listings pass such names by.
bool isStagingName(const std::string& name);

// A copy's name in a staging folder, the copy removed with it unless committed.
class StagedFile {
public:
    StagedFile(int stagingFolder, std::string name);
    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&&) = delete;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile();

    // Where the copy is to be made.
    FileInFolder place() const { return {stagingFolder_, name_}; }

    // Moves the copy, written whole, to name in the open folder destFolder: as it stands to a
    // new name; over an existing file once it took that file's owner and mode (and, when that
    // file is source, the file being cleaned, once on disk). None when moved, else why not.
    NotSavedReason commit(int destFolder, const std::string& name, const std::optional<FileId>& source);

private:
    int stagingFolder_;
    std::string name_;
    bool pending_ = true;
};

}  // namespace lorvane
