/*
 * Turns stat results into states that can be compared, and holds the present states of a file's
 * source and destination against those an earlier run recorded.
 */
#include "file_state.h"

#include <fcntl.h>

namespace lorvane {
namespace {

std::int64_t nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

}  // namespace

FileState stateOf(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::uint64_t>(info.st_size), nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

std::optional<FileState> stateAt(int folder, const std::string& name, int flags) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, flags) != 0) return std::nullopt;
    return stateOf(info);
}

bool stillAsSaved(const FileResult& earlier, int sourceFolder, int destFolder, const std::string& name) {
    // Both recorded states must exist: two empty optionals compare equal, so without this check a
    // file that can't be found could pass for unchanged.
    if (!earlier.sourceState || !earlier.outputState || destFolder < 0) return false;
    const auto dest = stateAt(destFolder, name, AT_SYMLINK_NOFOLLOW);
    if (dest != earlier.outputState) return false;
    const auto source = stateAt(sourceFolder, name, 0);  // a link, as a run follows it
    return source == earlier.sourceState || source == earlier.outputState;
}

}  // namespace lorvane
