/*
 * Gives a new copy a random temporary name in its target's own folder, where one rename can later
 * put it over the target. A StagedFile starts out pending; a successful commit ends that, and
 * until then its destructor unlinks the temporary path.
 */
#include "staged_file.h"

#include "paths.h"

#include <cerrno>
#include <cstdio>
#include <sys/random.h>
#include <unistd.h>

namespace lorvane {
namespace {

// 64 random bits: a name no other run, even one into the same folder, will pick.
std::string randomHex16() {
    unsigned char bytes[8] = {};
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return {};
    char text[17];
    for (std::size_t i = 0; i < sizeof bytes; ++i) std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
    return text;
}

}  // namespace

std::optional<StagedFile> StagedFile::reserve(const std::string& targetPath) {
    const std::string random = randomHex16();
    if (random.empty()) return std::nullopt;
    return StagedFile(folderOf(targetPath) + "/.lorvane-" + random + ".tmp", targetPath);
}

StagedFile::StagedFile(std::string tempPath, std::string targetPath)
    : tempPath_(std::move(tempPath)), targetPath_(std::move(targetPath)) {}

// The object moved from stops being pending, so its destructor can't unlink a file that the new
// object now answers for.
StagedFile::StagedFile(StagedFile&& other) noexcept
    : tempPath_(std::move(other.tempPath_)),
      targetPath_(std::move(other.targetPath_)),
      pending_(other.pending_) {
    other.pending_ = false;
}

StagedFile::~StagedFile() {
    if (pending_) ::unlink(tempPath_.c_str());
}

NotSavedReason StagedFile::commit() {
    // A failed rename leaves pending_ set, so the destructor still removes the temporary file.
    if (::rename(tempPath_.c_str(), targetPath_.c_str()) != 0)
        return destinationReason(errno, NotSavedReason::MoveFailed);
    pending_ = false;
    return NotSavedReason::None;
}

}  // namespace lorvane
