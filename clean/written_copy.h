// A copy the worker has just written, opened again when it is to be read or made ready to
// replace a file.
#pragma once

#include "clean/file_result.h"
#include "clean/folder_access.h"

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace lorvane {

// The file a copy is made of, as the copy's owner and mode follow it.
struct CopySource {
    FileId id;     // the file cleaned: a copy replacing it goes to disk first
    uid_t owner;
};

// The name a copy will be moved to.
struct CopyTarget {
    int folder;               // open
    const std::string& name;  // in folder
};

class WrittenCopy {
public:
    // The copy is opened at the first call of fd(), never through a symbolic link nor waiting
    // on a pipe; copy must stay as it is until then.
    explicit WrittenCopy(const FileInFolder& copy) : copy_(copy) {}
    WrittenCopy(const WrittenCopy&) = delete;
    WrittenCopy& operator=(const WrittenCopy&) = delete;
    ~WrittenCopy();

    // -1, with errno set, when the copy can't be opened.
    int fd();

    // Readies the copy to replace the regular file at the target's name, if there is one:
    // the file cleaned itself, or one of its owner's, gives the copy its owner, group and
    // permissions (owner and group as far as this process may set them); any other file
    // gives nothing, the copy staying as a new one. When that file is the source, the copy is
    // put on disk first, so that a crash leaves one of the two whole. None when ready, else why not.
    NotSavedReason replace(const CopyTarget& target, const CopySource& source);

private:
    const FileInFolder copy_;
    int fd_ = -1;
    int openError_ = 0;  // of the open that failed
};

}  // namespace lorvane
