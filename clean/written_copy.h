// A copy the worker has just written, opened again to be made ready to go into place.
#pragma once

#include "file_result.h"
#include "folder_access.h"

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace lorvane {

// The file a copy is made of, as the copy's owner and mode follow it.
struct CopySource {
    FileId id;     // the file cleaned: a copy replacing it goes to disk first
    uid_t owner;
    mode_t mode;   // a new copy's: the source's permission bits less the umask
};

// The name a copy will be moved to.
struct CopyTarget {
    int folder;               // open
    const std::string& name;  // in folder
};

class WrittenCopy {
public:
    // Opens the copy, never through a symbolic link nor waiting on a pipe.
    explicit WrittenCopy(const FileInFolder& copy);
    WrittenCopy(const WrittenCopy&) = delete;
    WrittenCopy& operator=(const WrittenCopy&) = delete;
    ~WrittenCopy();

    // -1, with errno set, when the copy can't be opened.
    int fd() const { return fd_; }

    // Gives the copy the mode of a new copy of source. None when done, else why not.
    NotSavedReason makeNew(const CopySource& source);

    // Readies the copy to replace the regular file at the target's name, if there is one:
    // the file cleaned itself, or one of its owner's, gives the copy its owner, group and
    // permissions (owner and group as far as this process may set them); any other file
    // gives nothing, the copy staying as a new one. When that file is the source, the copy is
    // put on disk first, so that a crash leaves one of the two whole. None when ready, else why not.
    NotSavedReason replace(const CopyTarget& target, const CopySource& source);

private:
    int fd_;
};

}  // namespace lorvane
