// Where copies are written before they replace their targets.
#pragma once

#include "written_copy.h"

#include "clean/file_result.h"
#include "clean/folder_access.h"

#include <optional>
#include <string>

namespace lorvane {

class StagedFile;

// One job's folder ".lorvane-XXXXXXXXXXXXXXXX" (16 random hex digits; not listed as a
// source, see isStagingFolder) in the destination folder it writes into now, made at its first copy there and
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

// Whether the entry name of the open folder is a staging folder of this process's user: named
// so, a folder, owned by the user, mode 0700. Listings pass such folders by, and list any
// other entry named so as they list every entry.
bool isStagingFolder(int folder, const char* name);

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

    // Moves the copy, written whole, to name in the open folder destFolder, as it is; over an
    // existing file, as WrittenCopy::replace readies it. None when moved, else why not.
    NotSavedReason commit(int destFolder, const std::string& name, WrittenCopy& copy, const CopySource& source);

private:
    int stagingFolder_;
    std::string name_;
    bool pending_ = true;
};

}  // namespace lorvane
