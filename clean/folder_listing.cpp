#include "folder_listing.h"

#include "clean/folder_access.h"
#include "clean/paths.h"
#include "staging.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <locale.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace lorvane {
namespace {

// fnmatch in the C locale, whatever the program's: names are bytes, and only ASCII letters
// fold (a Turkish locale would fold "I" to a dotless i).
class Selector {
public:
    explicit Selector(const FileSelection& selection)
        : selection_(selection), cLocale_(::newlocale(LC_ALL_MASK, "C", locale_t{})) {}
    ~Selector() {
        if (cLocale_) ::freelocale(cLocale_);
    }
    Selector(const Selector&) = delete;
    Selector& operator=(const Selector&) = delete;

    bool everyFile() const { return selection_.everyFile; }

    bool matches(const char* name) const {
        const locale_t previous = ::uselocale(cLocale_);  // none made: the locale stays as it is
        const bool any = std::any_of(selection_.patterns.begin(), selection_.patterns.end(),
                                     [&](const std::string& pattern) {
                                         return ::fnmatch(pattern.c_str(), name, FNM_CASEFOLD) == 0;
                                     });
        ::uselocale(previous);
        return any;
    }

private:
    const FileSelection& selection_;
    const locale_t cLocale_;
};

// Entries a listing leaves out: the folder itself, its parent, and the user's staging folders.
bool isLeftOutOfListings(int folderFd, const dirent& entry) {
    const char* name = entry.d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return true;
    const bool mayBeFolder = entry.d_type == DT_DIR || entry.d_type == DT_UNKNOWN;
    return name[0] == '.' && mayBeFolder && isStagingFolder(folderFd, name);
}

std::string relativeJoin(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : joinPath(folder, name);
}

bool leadsToFolder(int folderFd, const char* name) {
    struct stat info {};
    return ::fstatat(folderFd, name, &info, 0) == 0 && S_ISDIR(info.st_mode);
}

enum class EntryKind { File, Folder, LinkToFolder, Other };  // File: regular, or a link to anything but a folder

EntryKind kindOf(int folderFd, const dirent& entry) {
    unsigned char type = entry.d_type;  // the file system says, without a lookup
    if (type == DT_UNKNOWN) {
        struct stat info {};
        if (::fstatat(folderFd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::File;
        type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : S_ISREG(info.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR) return EntryKind::Folder;
    if (type == DT_LNK) return leadsToFolder(folderFd, entry.d_name) ? EntryKind::LinkToFolder : EntryKind::File;
    return type == DT_REG ? EntryKind::File : EntryKind::Other;
}

// The entries of one open folder, sorted: files taken, and folders to go into.
struct FolderEntries {
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::vector<std::string> linksToFolders;
    std::size_t matchedNoPattern = 0;
};

// Reads the folder fd is open on (taking fd over), each entry not passed by given to add.
template <typename Add> bool readEntries(int fd, Add add) {
    return readFolder(fd, [&](const dirent& entry) {
        if (!isLeftOutOfListings(fd, entry)) add(entry);
    });
}

void sortAll(FolderEntries& entries) {
    for (auto* names : {&entries.files, &entries.folders, &entries.linksToFolders})
        std::sort(names->begin(), names->end());
}

// Takes over fd. Folders are gone into whatever their names; other entries taken as selected.
std::optional<FolderEntries> readTreeEntries(int fd, const Selector& selector) {
    FolderEntries entries;
    const bool read = readEntries(fd, [&](const dirent& entry) {
        const EntryKind kind = kindOf(fd, entry);
        if (kind == EntryKind::Folder)
            entries.folders.emplace_back(entry.d_name);
        else if (kind == EntryKind::LinkToFolder)
            entries.linksToFolders.emplace_back(entry.d_name);
        else if (selector.everyFile() ? kind == EntryKind::File : selector.matches(entry.d_name))
            entries.files.emplace_back(entry.d_name);
        else if (kind == EntryKind::File)
            ++entries.matchedNoPattern;
    });
    if (!read) return std::nullopt;
    sortAll(entries);
    return entries;
}

// Takes over fd. An entry whose name matches is taken whatever it is: its kind is looked at
// only for every file, or to count it as matching no pattern.
std::optional<FolderEntries> readFlatEntries(int fd, const Selector& selector) {
    FolderEntries entries;
    const bool read = readEntries(fd, [&](const dirent& entry) {
        const bool taken = selector.everyFile() ? kindOf(fd, entry) == EntryKind::File : selector.matches(entry.d_name);
        if (taken)
            entries.files.emplace_back(entry.d_name);
        else if (!selector.everyFile() && kindOf(fd, entry) == EntryKind::File)
            ++entries.matchedNoPattern;
    });
    if (!read) return std::nullopt;
    sortAll(entries);
    return entries;
}

// Depth first, one folder open at a time, however deep the tree.
class TreeWalk {
public:
    TreeWalk(int top, const std::optional<FileId>& excluded, const FileSelection& selection)
        : top_(top), excluded_(excluded), selector_(selection) {}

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
            listing_.matchedNoPattern += entries->matchedNoPattern;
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
        auto entries = readTreeEntries(fd.release(), selector_);
        if (!entries) {
            if (!isTop) listing_.skipped.push_back({folder.path, FolderSkip::Unreadable});
            return std::nullopt;
        }
        listing_.folders.push_back({folder.path, folder.parent, static_cast<mode_t>(info.st_mode & 0777), id});
        return entries;
    }

    const int top_;
    const std::optional<FileId> excluded_;
    const Selector selector_;
    std::set<FileId> seen_;
    Listing listing_;
};

}  // namespace

std::optional<std::vector<std::string>> findMatchingEntries(int folder, const FileSelection& selection) {
    auto listing = listFolder(folder, selection);
    if (!listing) return std::nullopt;
    std::vector<std::string> names;
    for (ListedFile& file : listing->files) names.push_back(std::move(file.path));
    return names;
}

std::optional<Listing> listFolder(int folder, const FileSelection& selection) {
    const Selector selector(selection);
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::optional<FolderEntries> entries = fd >= 0 ? readFlatEntries(fd, selector) : std::nullopt;
    const std::optional<FileId> id = idOf(folder);
    if (!entries || !id) return std::nullopt;
    Listing listing;
    listing.folders.push_back({"", 0, 0, *id});
    listing.files.reserve(entries->files.size());
    for (const std::string& name : entries->files) listing.files.push_back({name, 0});
    listing.matchedNoPattern = entries->matchedNoPattern;
    return listing;
}

std::optional<Listing> listTree(int top, const std::optional<FileId>& excluded, const FileSelection& selection) {
    return TreeWalk(top, excluded, selection).run();
}

}  // namespace lorvane
