#include "folder_listing.h"

#include "paths.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace lorvane {
namespace {

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Names are bytes: only ASCII letters fold, whatever the locale.
bool matchesImaPattern(const char* name) {
    static constexpr char kSuffix[] = ".ima";
    const std::size_t suffixLength = sizeof kSuffix - 1;
    const std::size_t length = std::strlen(name);
    if (length < suffixLength) return false;
    return std::equal(kSuffix, kSuffix + suffixLength, name + length - suffixLength,
                      [](char wanted, char actual) { return wanted == asciiLower(actual); });
}

bool isDotOrDotDot(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

std::string relativeJoin(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : joinPath(folder, name);
}

// The entries of one open folder, sorted: files that match, and folders to go into.
struct FolderEntries {
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::vector<std::string> linksToFolders;
};

bool leadsToFolder(int folderFd, const char* name) {
    struct stat info {};
    return ::fstatat(folderFd, name, &info, 0) == 0 && S_ISDIR(info.st_mode);
}

// The entry's kind as far as a listing cares: a folder, a link, or anything else.
unsigned char kindOf(int folderFd, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN) return entry.d_type;  // the file system says, without a lookup
    struct stat info {};
    if (::fstatat(folderFd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return DT_REG;
    return S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
}

// Takes over fd.
std::optional<FolderEntries> readEntries(int fd) {
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    FolderEntries entries;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (isDotOrDotDot(name)) continue;
        const unsigned char type = kindOf(fd, *entry);
        if (type == DT_DIR)
            entries.folders.emplace_back(name);
        else if (type == DT_LNK && leadsToFolder(fd, name))
            entries.linksToFolders.emplace_back(name);
        else if (matchesImaPattern(name))
            entries.files.emplace_back(name);
    }
    ::closedir(dir);
    for (auto* names : {&entries.files, &entries.folders, &entries.linksToFolders})
        std::sort(names->begin(), names->end());
    return entries;
}

// Depth first, one folder open at a time, however deep the tree.
class TreeWalk {
public:
    TreeWalk(int top, const std::optional<FileId>& excluded) : top_(top), excluded_(excluded) {}

    std::optional<Listing> run() {
        std::vector<Pending> pending{{"", 0}};
        while (!pending.empty()) {
            const Pending folder = std::move(pending.back());
            pending.pop_back();
            const std::optional<FolderEntries> entries = read(folder);
            if (!entries) {
                if (listing_.folders.empty()) return std::nullopt;  // the top folder itself
                continue;
            }
            const std::size_t index = listing_.folders.size() - 1;
            for (const std::string& name : entries->files)
                listing_.files.push_back({relativeJoin(folder.path, name), index});
            for (const std::string& name : entries->linksToFolders)
                listing_.skipped.push_back({relativeJoin(folder.path, name), FolderSkip::LinkToFolder});
            for (auto name = entries->folders.rbegin(); name != entries->folders.rend(); ++name)
                pending.push_back({relativeJoin(folder.path, *name), index});
        }
        return std::move(listing_);
    }

private:
    struct Pending {
        std::string path;
        std::size_t parent;
    };

    // The folder's entries, with the folder added to the listing; nothing when it is skipped.
    std::optional<FolderEntries> read(const Pending& folder) {
        const bool isTop = folder.path.empty();
        UniqueFd fd = openFolderBelow(top_, folder.path);
        struct stat info {};
        if (!fd || ::fstat(fd.get(), &info) != 0) {
            if (!isTop) listing_.skipped.push_back({folder.path, FolderSkip::Unreadable});
            return std::nullopt;
        }
        const FileId id = idOf(info);
        const bool excluded = !isTop && id == excluded_;
        if (excluded || !seen_.insert(id).second) {
            if (!excluded) listing_.skipped.push_back({folder.path, FolderSkip::SeenBefore});
            return std::nullopt;
        }
        auto entries = readEntries(fd.release());
        if (!entries) {
            if (!isTop) listing_.skipped.push_back({folder.path, FolderSkip::Unreadable});
            return std::nullopt;
        }
        listing_.folders.push_back({folder.path, folder.parent, static_cast<mode_t>(info.st_mode & 0777), id});
        return entries;
    }

    const int top_;
    const std::optional<FileId> excluded_;
    std::set<FileId> seen_;
    Listing listing_;
};

}  // namespace

std::optional<std::vector<std::string>> findMatchingEntries(int folder) {
    UniqueFd fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* dir = fd ? ::fdopendir(fd.get()) : nullptr;
    if (!dir) return std::nullopt;
    fd.release();
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
        if (matchesImaPattern(entry->d_name)) names.emplace_back(entry->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<Listing> listFolder(int folder) {
    auto names = findMatchingEntries(folder);
    const std::optional<FileId> id = idOf(folder);
    if (!names || !id) return std::nullopt;
    Listing listing;
    listing.folders.push_back({"", 0, 0, *id});
    listing.files.reserve(names->size());
    for (std::string& name : *names) listing.files.push_back({std::move(name), 0});
    return listing;
}

std::optional<Listing> listTree(int top, const std::optional<FileId>& excluded) {
    return TreeWalk(top, excluded).run();
}

}  // namespace lorvane
