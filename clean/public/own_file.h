// The files a run keeps besides its copies (its report, its checksum list, the reports it
// reads back): reached as the copies are, the folder opened as named and the file by its one
// name there, never through a symbolic link nor waiting on a pipe, and only a file that no
// one but whoever runs the program can have written.
#pragma once

#include "clean/folder_access.h"

#include <string>

namespace lorvane {

enum class OwnFileAccess { Read, Write, ReadWrite };  // Write, ReadWrite: made new when missing

// Why a file is not opened.
enum class OwnFileRefusal {
    None,
    SystemError,  // a call failed, with error()
    Link,         // a symbolic link: not followed
    NotRegular,   // a pipe, a device, a folder
    NotOwn,       // another user owns it
    OtherNames,   // it has hard links, names that others may read or write
    FolderShared, // its folder lets others add or replace names (and is not sticky)
};

// A file of the run besides its copies, as the run must keep it apart from them: its folder
// and its one name there.
struct KeptFile {
    int fd;
    FileId folder;
    std::string name;
};

class OwnFile {
public:
    // Opens the file at path: its folder as named, then the name in it. Refused in a folder
    // that users other than this process's (and root) may write into, unless it is sticky
    // and owned by this process's user or root; an existing file must be a regular file with
    // one name, owned by this process's user; a missing one is made (mode 0666 less the
    // umask), but for reading.
    OwnFile(const std::string& path, OwnFileAccess access);
    OwnFile(const OwnFile&) = delete;
    OwnFile& operator=(const OwnFile&) = delete;

    OwnFileRefusal refusal() const { return refusal_; }
    int error() const { return error_; }  // SystemError: the errno of the call that failed

    int fd() const { return fd_.get(); }
    // Hands the descriptor over; the file stays known by its folder and name.
    int releaseFd() { return fd_.release(); }
    KeptFile kept(int fd) const { return {fd, folderId_, name_}; }

    // Removes the file if it was made by this opening and is still under its name.
    void removeIfMade();

private:
    void open(const std::string& path, OwnFileAccess access);
    void refuse(OwnFileRefusal why, int error = 0);
    void openExisting(int flags);

    UniqueFd folder_;
    FileId folderId_{};
    std::string name_;
    UniqueFd fd_;
    FileId id_{};
    bool made_ = false;
    OwnFileRefusal refusal_ = OwnFileRefusal::None;
    int error_ = 0;
};

}  // namespace lorvane
