// A temporary file beside a target path that replaces the target only when committed.
#pragma once

#include "file_result.h"

#include <optional>
#include <string>

namespace lorvane {

// Temporary files are named ".lorvane-XXXXXXXXXXXXXXXX.tmp" (16 random hex digits): hidden,
// and never matching "*.ima". The file itself is created by whoever writes it, as a new
// file readable by its owner only (an existing file emptied for rewriting would be flushed
// at its close by ext4, at a high cost).
class StagedFile {
public:
    // Picks a fresh temporary name in the folder of targetPath, or nothing if that fails.
    static std::optional<StagedFile> reserve(const std::string& targetPath);

    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&&) = delete;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile();  // removes the temporary file unless it was committed

    const std::string& path() const { return tempPath_; }

    // Moves the temporary file, written and settled (WrittenCopy::settle), over the target.
    // None when moved, else why not.
    NotSavedReason commit();

private:
    StagedFile(std::string tempPath, std::string targetPath);

    std::string tempPath_;
    std::string targetPath_;
    bool pending_ = true;
};

}  // namespace lorvane
