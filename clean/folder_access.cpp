/*
 * Reaches folders through open descriptors and tells files apart by what fstat reports, not by
 * their names. The walks down and up open each folder relative to the one before and hold just
 * that one between steps.
 */
#include "clean/folder_access.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace lorvane {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr int kMaxDepth = 4096;

}  // namespace

std::optional<FileId> idOf(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    return idOf(info);
}

bool sameFile(int a, int b) {
    const std::optional<FileId> first = idOf(a);
    // The first identity must exist, as two failed lookups would otherwise compare equal.
    return first && first == idOf(b);
}

bool writeWhole(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

bool readFolder(int fd, const std::function<void(const dirent&)>& take) {
    // On success fdopendir takes fd over and closedir closes it; on failure fd is still open and
    // is closed here. Either way the caller has given it up.
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    while (const dirent* entry = ::readdir(dir)) take(*entry);
    ::closedir(dir);
    return true;
}

UniqueFd openFolderAt(int folder, const std::string& name) {
    return UniqueFd(::openat(folder, name.c_str(), kFolderFlags | O_NOFOLLOW));
}

UniqueFd openFolderBelow(int top, const std::string& relativePath) {
    UniqueFd folder(::openat(top, ".", kFolderFlags));
    // For "a/b" this opens "a", then "b" inside it, each with O_NOFOLLOW; a single open of the
    // whole path would refuse a link only in its last part. An empty path gives top itself, newly
    // opened.
    for (std::size_t start = 0; folder && start < relativePath.size();) {
        const std::size_t slash = relativePath.find('/', start);
        const std::size_t end = slash == std::string::npos ? relativePath.size() : slash;
        folder = openFolderAt(folder.get(), relativePath.substr(start, end - start));
        start = end + 1;
    }
    return folder;
}

UniqueFd openGivenFolder(const std::string& path) { return UniqueFd(::open(path.c_str(), kFolderFlags)); }

bool liesInside(int inner, const FileId& outer) {
    UniqueFd folder(::openat(inner, ".", kFolderFlags));
    for (int depth = 0; folder && depth < kMaxDepth; ++depth) {
        const std::optional<FileId> here = idOf(folder.get());
        if (!here) return false;
        // Checked before the first step up, so a folder counts as lying inside itself.
        if (*here == outer) return true;
        UniqueFd parent(::openat(folder.get(), "..", kFolderFlags));
        if (!parent || idOf(parent.get()) == here) return false;  // the root is its own parent
        folder = std::move(parent);
    }
    return false;
}

}  // namespace lorvane
