// A temporary file beside a target path that replaces the target only when committed.
#pragma once

#include <optional>
#include <string>

namespace lorvane {

// Temporary files are named ".lorvane-XXXXXXXXXXXXXXXX.tmp" (16 hex digits): hidden, and
// never matching "*.ima". The file itself is created by whoever writes it, as a new file,
// so it gets the mode any new file gets (0666 less the umask); an existing file emptied
// for rewriting would instead be flushed at its close by ext4, at a high cost.
class StagedFile {
public:
    enum class Durability { Default, FlushFirst };

    // Picks a fresh temporary name in the folder of targetPath, or nothing if that fails.
    static std::optional<StagedFile> reserve(const std::string& targetPath);

    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&&) = delete;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile();  // removes the temporary file unless it was committed

    const std::string& path() const { return tempPath_; }

    // Moves the temporary file over the target. Gives it the mode of the regular file it
    // replaces, if any; FlushFirst puts its contents on disk before the move.
    bool commit(Durability durability);

private:
    StagedFile(std::string tempPath, std::string targetPath);

    std::string tempPath_;
    std::string targetPath_;
    bool pending_ = true;
};

// Folder part of a path: "a/b" gives "a", "/b" gives "/", "b" gives ".".
std::string folderOf(const std::string& path);

// Whether two paths name the same existing file (same device and inode).
bool isSameFile(const std::string& first, const std::string& second);

}  // namespace lorvane
