/*
 * Turns the results of a run into checksum lines and writes them through a LineFile. Files saved
 * now and files saved earlier both go through add(), which writes a line only if the result holds
 * an output digest.
 */
#include "checksum_list.h"

#include "hex_digest.h"

namespace lorvane::cli {

std::string checksumLine(const lorvane::ContentDigest& digest, const std::string& name) {
    std::string escaped;
    bool needed = false;
    for (const char c : name) {
        const char* escape = c == '\\' ? "\\\\" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : nullptr;
        needed |= escape != nullptr;
        if (escape) escaped += escape;
        else escaped += c;
    }
    // One escaped character is enough to put the backslash in front, which tells sha256sum to undo
    // the escapes in the name.
    return (needed ? "\\" : "") + hexDigest(digest.sha256) + "  " + escaped;
}

std::unique_ptr<ChecksumList> ChecksumList::open(const std::string& path, std::string& why) {
    std::unique_ptr<LineFile> file = LineFile::open(path, false, why);
    if (!file) return nullptr;
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<ChecksumList>(new ChecksumList(std::move(file)));
}

void ChecksumList::runStarted(std::size_t /*files*/) { file_->start(false); }

void ChecksumList::fileFinished(const lorvane::RunEntry& entry, const lorvane::FileResult& result) {
    if (result.saved()) add(entry, result, true);
}

void ChecksumList::fileAlreadySaved(const lorvane::RunEntry& entry, const lorvane::FileResult& earlier) {
    add(entry, earlier, false);
}

void ChecksumList::add(const lorvane::RunEntry& entry, const lorvane::FileResult& result, bool flush) {
    if (result.outputDigest) file_->writeLine(checksumLine(*result.outputDigest, entry.name), flush);
}

}  // namespace lorvane::cli
