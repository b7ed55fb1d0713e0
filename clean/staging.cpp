/*
 * Makes a private folder inside the destination folder when the first copy needs it, hands out
 * names in it, and renames finished copies from there into place. Staging::moveTo has to come
 * first, as create needs the destination's descriptor; later calls of create reuse the folder. A
 * StagedFile borrows the folder's descriptor without owning it, so it must be committed or
 * destroyed before the next moveTo or the end of its Staging.
 */
#include "staging.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lorvane {
namespace {

constexpr int kNameAttempts = 8;
constexpr char kNamePrefix[] = ".lorvane-";
constexpr std::size_t kHexDigits = 16;

// 64 random bits: a name no other run, even one into the same folder, will pick.
std::string randomHex16() {
    unsigned char bytes[8] = {};
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return {};
    char text[17];
    for (std::size_t i = 0; i < sizeof bytes; ++i) std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
    return text;
}

// Mode 0700 whatever the umask, keeping the set-group-ID bit it may inherit (and with it the
// group the copies get); the folder opened is the one made, owned by this process.
NotSavedReason openPrivateFolder(int parent, const std::string& name, UniqueFd& folder) {
    folder = openFolderAt(parent, name);
    struct stat made {};
    if (!folder || ::fstat(folder.get(), &made) != 0) return destinationReason(errno, NotSavedReason::NotWrittenWhole);
    if (made.st_uid != ::geteuid()) return NotSavedReason::FolderReplaced;
    // The umask may have taken owner bits away: a folder made as 02500 becomes (02500 & 07000) |
    // 0700 = 02700.
    if ((made.st_mode & 0777) != 0700 && ::fchmod(folder.get(), (made.st_mode & 07000) | 0700) != 0)
        return destinationReason(errno, NotSavedReason::NotWrittenWhole);
    return NotSavedReason::None;
}

// Takes names of exactly 9 + 16 = 25 characters, with lower-case digits only, as randomHex16
// writes them.
bool isStagingName(const std::string& name) {
    const std::size_t prefix = sizeof kNamePrefix - 1;
    return name.size() == prefix + kHexDigits && name.compare(0, prefix, kNamePrefix) == 0 &&
           name.find_first_not_of("0123456789abcdef", prefix) == std::string::npos;
}

}  // namespace

bool isStagingFolder(int folder, const char* name) {
    struct stat entry {};
    return isStagingName(name) && ::fstatat(folder, name, &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISDIR(entry.st_mode) && entry.st_uid == ::geteuid() && (entry.st_mode & 0777) == 0700;
}

Staging::~Staging() { removeFolder(); }

void Staging::removeFolder() {
    // AT_REMOVEDIR removes an empty folder only, so the copies must have been moved out or
    // unlinked by now.
    if (folder_) ::unlinkat(destFolder_.get(), name_.c_str(), AT_REMOVEDIR);
    folder_.reset();
}

void Staging::moveTo(int destFolder) {
    // Comes before destFolder_ changes, as the old staging folder is removed through the old
    // descriptor.
    removeFolder();
    // A duplicate, so that this object's descriptor stays open even if the caller closes its own.
    destFolder_.reset(::fcntl(destFolder, F_DUPFD_CLOEXEC, 0));
}

NotSavedReason Staging::makeFolder() {
    if (!destFolder_) return NotSavedReason::NotWrittenWhole;  // moved nowhere, or no descriptor left
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = kNamePrefix + randomHex16();
        // Without random bits the name is the bare prefix, which fails this test and ends the
        // attempts.
        if (!isStagingName(name)) break;
        if (::mkdirat(destFolder_.get(), name.c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;
            return destinationReason(errno, NotSavedReason::NotWrittenWhole);
        }
        const NotSavedReason failure = openPrivateFolder(destFolder_.get(), name, folder_);
        if (failure == NotSavedReason::None) {
            name_ = name;
        } else {
            // A folder with another owner is not the one made here, so it is left in place.
            if (failure != NotSavedReason::FolderReplaced) ::unlinkat(destFolder_.get(), name.c_str(), AT_REMOVEDIR);
            folder_.reset();
        }
        return failure;
    }
    return NotSavedReason::NotWrittenWhole;
}

std::optional<StagedFile> Staging::create(NotSavedReason& failure) {
    failure = folder_ ? NotSavedReason::None : makeFolder();
    if (failure != NotSavedReason::None) return std::nullopt;
    // The count runs on across folders: if "0.tmp" was the last copy in one, the next folder
    // starts with "1.tmp".
    return StagedFile(folder_.get(), std::to_string(copies_++) + ".tmp");
}

StagedFile::StagedFile(int stagingFolder, std::string name) : stagingFolder_(stagingFolder), name_(std::move(name)) {}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : stagingFolder_(other.stagingFolder_), name_(std::move(other.name_)), pending_(other.pending_) {
    other.pending_ = false;
}

StagedFile::~StagedFile() {
    if (pending_) ::unlinkat(stagingFolder_, name_.c_str(), 0);
}

NotSavedReason StagedFile::commit(int destFolder, const std::string& name, WrittenCopy& copy, const CopySource& source) {
    // A name not in use takes the copy as it now is.
    if (::renameat2(stagingFolder_, name_.c_str(), destFolder, name.c_str(), RENAME_NOREPLACE) != 0) {
        // The others: a file system (or kernel) that can't rename this way.
        if (errno != EEXIST && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return destinationReason(errno, NotSavedReason::MoveFailed);
        // The target exists, or RENAME_NOREPLACE doesn't work here: the copy is readied first,
        // then a plain rename puts it over whatever has the name.
        const NotSavedReason settled = copy.replace({destFolder, name}, source);
        if (settled != NotSavedReason::None) return settled;
        if (::renameat(stagingFolder_, name_.c_str(), destFolder, name.c_str()) != 0)
            return destinationReason(errno, NotSavedReason::MoveFailed);
    }
    // Reached after either rename; the failures above return with pending_ still set, so the
    // destructor unlinks the copy.
    pending_ = false;
    return NotSavedReason::None;
}

}  // namespace lorvane
