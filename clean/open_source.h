// A source file opened by its name in an open folder, as it was when opened.
#pragma once

#include "clean/file_result.h"
#include "clean/folder_access.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace lorvane {

// A symbolic link is followed only when whoever runs the program owns the link, or the
// link's owner also owns the file it leads to: no one can make a run read for them a file
// they could not read themselves. The entry's folder must stay open while this lives.
class OpenSource {
public:
    OpenSource(int folder, std::string name);
    OpenSource(const OpenSource&) = delete;
    OpenSource& operator=(const OpenSource&) = delete;

    // None when open on a regular file, else why not.
    NotSavedReason failure() const { return failure_; }
    int fd() const { return fd_.get(); }
    std::uint64_t size() const { return static_cast<std::uint64_t>(atOpen_.st_size); }
    // Its size as far as its allocated blocks hold it: a sparse file's holes left out.
    std::uint64_t bytesOnDisk() const {
        return std::min(size(), static_cast<std::uint64_t>(atOpen_.st_blocks) * 512);
    }
    FileId id() const { return idOf(atOpen_); }
    mode_t permissions() const { return atOpen_.st_mode & 07777; }
    const struct stat& atOpen() const { return atOpen_; }

    // Still the same file under its name, with the same size and times: what the toolkit read
    // again while saving came from the file it loaded, and nothing was written to it since.
    bool unchanged() const;

private:
    UniqueFd openThroughLink();

    int folder_;
    std::string name_;
    UniqueFd fd_;
    struct stat atOpen_ {};
    NotSavedReason failure_ = NotSavedReason::None;
};

}  // namespace lorvane
