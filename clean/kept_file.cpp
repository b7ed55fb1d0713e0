/*
 * Tells whether a kept file is a listed source file or its destination, by last name and folder
 * identity, so differing paths still match.
 */
#include "kept_file.h"

#include <string_view>

namespace lorvane {
namespace {

bool hasName(const std::string& path, const std::string& name) {
    // "a/scan" has the name "scan", "a/myscan" doesn't; the size test keeps the subtraction from
    // wrapping.
    const std::string_view whole(path);
    return whole.size() >= name.size() && whole.substr(whole.size() - name.size()) == name &&
           (whole.size() == name.size() || whole[whole.size() - name.size() - 1] == '/');
}

}  // namespace

bool isFileOfRun(const KeptFile& kept, const Listing& listing, int destTop) {
    for (const ListedFile& file : listing.files) {
        if (!hasName(file.path, kept.name)) continue;
        const ListedFolder& folder = listing.folders[file.folder];
        if (folder.id == kept.folder) return true;
        // Opened only once the name matches; a destination folder that can't be opened counts as
        // no match.
        const UniqueFd dest = destTop >= 0 ? openFolderBelow(destTop, folder.path) : UniqueFd();
        if (dest && idOf(dest.get()) == kept.folder) return true;
    }
    return false;
}

}  // namespace lorvane
