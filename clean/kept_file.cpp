#include "kept_file.h"

#include "paths.h"

#include <algorithm>
#include <optional>

namespace lorvane {
namespace {

std::optional<std::string> nameOfOpen(int fd) { return pathOfLink("/proc/self/fd/" + std::to_string(fd)); }

// path's place below folder, if it lies below it.
std::optional<std::string> below(const std::string& path, const std::optional<std::string>& folder) {
    if (!folder) return std::nullopt;
    const std::string prefix = *folder == "/" ? "/" : *folder + "/";
    if (path.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    return path.substr(prefix.size());
}

bool isListed(const Listing& listing, const std::optional<std::string>& relativePath) {
    return relativePath && std::any_of(listing.files.begin(), listing.files.end(),
                                       [&](const ListedFile& file) { return file.path == *relativePath; });
}

}  // namespace

bool namesFileOfRun(int fd, const Listing& listing, int sourceTop, const std::string& destFolder) {
    const std::optional<std::string> name = nameOfOpen(fd);
    if (!name) return false;
    const UniqueFd destTop = openGivenFolder(destFolder);
    return isListed(listing, below(*name, nameOfOpen(sourceTop))) ||
           (destTop && isListed(listing, below(*name, nameOfOpen(destTop.get()))));
}

}  // namespace lorvane
