// lorvane-bench-list FOLDER: lists the tree below FOLDER as a recursive run does and prints
// the number of matching files and of folders.
#include "clean/folder_listing.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("Usage: lorvane-bench-list FOLDER\n", stderr);
        return 2;
    }
    const lorvane::UniqueFd top = lorvane::openGivenFolder(argv[1]);
    const auto listing = top ? lorvane::listTree(top.get(), {}) : std::nullopt;
    if (!listing) return 1;
    std::printf("%zu files in %zu folders\n", listing->files.size(), listing->folders.size());
    return 0;
}
