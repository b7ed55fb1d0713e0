// The list of --checksums: a line per file saved, in sha256sum's own format, written and
// flushed as files finish, so that "cd DEST && sha256sum -c FILE" checks every copy.
#pragma once

#include "line_file.h"

#include "clean/folder_run.h"

#include <memory>
#include <string>

namespace lorvane::cli {

// sha256sum's line for a file: the digest, two spaces, the name; a name holding a backslash,
// a line feed or a carriage return is written with those escaped (\\, \n, \r) after a
// backslash that starts the line.
std::string checksumLine(const lorvane::ContentDigest& digest, const std::string& name);

class ChecksumList : public lorvane::RunObserver {
public:
    // A list into the file at path, created, and emptied when the run starts; nothing, with
    // why it can't be opened in why, if it can't.
    static std::unique_ptr<ChecksumList> open(const std::string& path, std::string& why);

    LineFile& file() const { return *file_; }

    void runStarted(std::size_t files) override;
    void fileFinished(const lorvane::RunEntry& entry, const lorvane::FileResult& result) override;
    // A file already saved keeps its line, from the digest its earlier record tells; held back
    // to go out with later lines.
    void fileAlreadySaved(const lorvane::RunEntry& entry, const lorvane::FileResult& earlier) override;

    // Closes the list; false if any of it could not be written.
    bool close() { return file_->close(); }

private:
    explicit ChecksumList(std::unique_ptr<LineFile> file) : file_(std::move(file)) {}
    void add(const lorvane::RunEntry& entry, const lorvane::FileResult& result, bool flush);

    std::unique_ptr<LineFile> file_;
};

}  // namespace lorvane::cli
