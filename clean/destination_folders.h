// The folders of a listing below a destination folder, opened (and made, in a recursive run)
// as its files need them.
#pragma once

#include "clean/file_result.h"
#include "clean/folder_access.h"
#include "folder_listing.h"

#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace lorvane {

class DestinationFolders {
public:
    // With make, each folder is made where missing (top included), with the mode of its
    // source folder less the umask; while the run lasts, its owner may also write into it.
    // topFd, when open, is top as the run opened it, used as it is.
    DestinationFolders(std::string top, UniqueFd topFd, const std::vector<ListedFolder>& folders, bool make);
    DestinationFolders(const DestinationFolders&) = delete;
    DestinationFolders& operator=(const DestinationFolders&) = delete;
    // Gives each folder it made writable for the run its own mode back.
    ~DestinationFolders();

    // The destination of folder (an index into the listing's folders), open; none, and why in
    // failure, when it can't be made or opened, is a link or something else than a folder,
    // or was replaced since it was made. Safe to call from several threads.
    UniqueFd open(std::size_t folder, NotSavedReason& failure);

private:
    struct State {
        bool tried = false;              // made or looked up once
        NotSavedReason failure = NotSavedReason::None;
        std::optional<FileId> id;        // once opened
    };
    struct Restore {
        std::size_t folder;
        mode_t mode;
    };

    UniqueFd openLocked(std::size_t folder);
    UniqueFd openTop();
    UniqueFd openBelow(int parent, std::size_t folder);
    bool settle(int fd, std::size_t folder, bool made);
    void restoreModes();

    std::string top_;
    const std::vector<ListedFolder>& folders_;
    const bool make_;
    UniqueFd topFd_;
    std::vector<State> states_;
    std::vector<Restore> restores_;
    std::mutex mutex_;
};

}  // namespace lorvane
