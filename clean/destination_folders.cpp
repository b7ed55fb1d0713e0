#include "destination_folders.h"

#include "paths.h"

#include <sys/stat.h>

namespace lorvane {

DestinationFolders::DestinationFolders(std::string top, const std::vector<ListedFolder>& folders)
    : top_(std::move(top)), folders_(folders), made_(folders.size(), false) {}

DestinationFolders::~DestinationFolders() {
    for (auto restore = restores_.rbegin(); restore != restores_.rend(); ++restore)
        ::chmod(restore->path.c_str(), restore->mode);
}

void DestinationFolders::ensure(std::size_t folder) {
    const std::lock_guard<std::mutex> lock(mutex_);
    make(folder);
}

void DestinationFolders::make(std::size_t folder) {
    if (made_[folder]) return;
    const ListedFolder& listed = folders_[folder];
    if (listed.parent != folder) make(listed.parent);
    made_[folder] = true;
    const std::string path = listed.path.empty() ? top_ : joinPath(top_, listed.path);
    constexpr mode_t kOwnerWrites = S_IWUSR | S_IXUSR;
    struct stat made {};
    if (::mkdir(path.c_str(), listed.mode) != 0 || ::stat(path.c_str(), &made) != 0 ||
        (made.st_mode & kOwnerWrites) == kOwnerWrites)
        return;
    const mode_t mode = made.st_mode & 07777;
    if (::chmod(path.c_str(), mode | kOwnerWrites) == 0) restores_.push_back({path, mode});
}

}  // namespace lorvane
