#include "paths.h"

#include <climits>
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
    if (length <= 0 || length == static_cast<ssize_t>(sizeof path)) return std::nullopt;
    return std::string(path, static_cast<std::size_t>(length));
}

std::string ownExecutableFolder() {
    const std::optional<std::string> path = pathOfLink("/proc/self/exe");
    return path ? folderOf(*path) : ".";
}

}  // namespace lorvane
