// The folders of a listing, made under a destination folder as its files need them.
#pragma once

#include "folder_listing.h"

#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace lorvane {

class DestinationFolders {
public:
    DestinationFolders(std::string top, const std::vector<ListedFolder>& folders);
    DestinationFolders(const DestinationFolders&) = delete;
    DestinationFolders& operator=(const DestinationFolders&) = delete;
    // Gives each folder it made writable for the run its own mode back.
    ~DestinationFolders();

    // Makes folder (an index into the listing's folders) and those above it where missing,
    // each with the mode of its source folder less the umask; while the run lasts, the owner
    // may also write into it. A folder that can't be made is left for the writes into it to
    // report. Safe to call from several threads.
    void ensure(std::size_t folder);

private:
    struct Restore {
        std::string path;
        mode_t mode;
    };
    void make(std::size_t folder);

    std::string top_;
    const std::vector<ListedFolder>& folders_;
    std::vector<bool> made_;
    std::vector<Restore> restores_;
    std::mutex mutex_;
};

}  // namespace lorvane
