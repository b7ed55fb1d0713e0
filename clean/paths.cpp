/*
 * Splits and joins path strings at their last slash, and asks the system about links and mount
 * points. Splitting neither touches the disk nor tidies the path: "a/b/" gives the folder "a/b"
 * and an empty name.
 */
#include "clean/paths.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace lorvane {

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string joinPath(const std::string& folder, const std::string& name) {
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    return path.append(folder).append(1, '/').append(name);
}

std::optional<std::string> pathOfLink(const std::string& link) {
    char path[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), path, sizeof path);
    // readlink cuts a long target without an error, so a full buffer counts as failure.
    if (length <= 0 || length == static_cast<ssize_t>(sizeof path)) return std::nullopt;
    return std::string(path, static_cast<std::size_t>(length));
}

std::string mountPointOf(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    struct stat here {}, above {};
    if (!resolved || ::stat(resolved.get(), &here) != 0) return path;
    std::string folder = resolved.get();
    // Climbs until the parent is on another device: with a disk mounted at /mnt/disk,
    // /mnt/disk/a/b stops at /mnt/disk. The path is resolved first, so that dropping its last name
    // gives its real parent.
    while (folder != "/") {
        const std::string parent = folderOf(folder);
        if (::stat(parent.c_str(), &above) != 0 || above.st_dev != here.st_dev) break;
        folder = parent;
    }
    return folder;
}

std::string ownExecutableFolder() {
    const std::optional<std::string> path = pathOfLink("/proc/self/exe");
    return path ? folderOf(*path) : ".";
}

}  // namespace lorvane
