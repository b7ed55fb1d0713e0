// A copy the worker has just written, opened again to be made ready to replace a file.
#pragma once

#include "file_result.h"
#include "folder_access.h"

#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace lorvane {

// The name a copy will be moved to, whose owner, group and mode it takes.
struct CopyTarget {
    int folder;                    // open
    const std::string& name;       // in folder
    std::optional<FileId> source;  // the file cleaned: a copy replacing it goes to disk first
};

class WrittenCopy {
public:
    // Opens the copy name in folder, never through a symbolic link nor waiting on a pipe.
    WrittenCopy(int folder, const std::string& name);
    WrittenCopy(const WrittenCopy&) = delete;
    WrittenCopy& operator=(const WrittenCopy&) = delete;
    ~WrittenCopy();

    // Gives the copy the owner, group and permissions of the regular file at the target's
    // name (owner and group as far as this process may set them), if there is one; when that
    // file is the source, the copy is put on disk first, so that a crash leaves one of the two
    // whole. Closes it. None when ready, else why not.
    NotSavedReason settle(const CopyTarget& target);

private:
    int fd_;
    int openError_ = 0;
    struct stat info_ {};
};

}  // namespace lorvane
