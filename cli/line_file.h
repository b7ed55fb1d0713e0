// A file of lines a run writes as it goes (its report, its checksum list): opened before the
// run without being emptied, emptied only once the run is known not to involve it, each line
// written and flushed whole, so that a killed run leaves whole lines.
#pragma once

#include "clean/own_file.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace lorvane::cli {

class LineFile {
public:
    // The file at path, opened as the run's own (lorvane::OwnFile: made if missing), or
    // standard output for "-"; readable: open for reading too. Nothing, with why it can't be
    // opened in why, if it can't.
    static std::unique_ptr<LineFile> open(const std::string& path, bool readable, std::string& why);
    ~LineFile();
    LineFile(const LineFile&) = delete;
    LineFile& operator=(const LineFile&) = delete;

    // The file, open; -1 for standard output.
    int fd() const;
    // The file as a run keeps it apart from its own; nothing for standard output.
    std::optional<lorvane::KeptFile> kept() const;
    // Removes the file if its open made it: for a run that doesn't start.
    void removeIfMade();

    // Empties the file, unless kept to be appended to.
    void start(bool append);
    // A line held back (flush false) goes out with a later one, in a write of whole lines.
    void writeLine(const std::string& line, bool flush = true);

    // Closes the file; false if any of it could not be written.
    bool close();

private:
    LineFile(std::unique_ptr<lorvane::OwnFile> file, std::FILE* stream, std::unique_ptr<char[]> buffer)
        : file_(std::move(file)), stream_(stream), buffer_(std::move(buffer)) {}

    std::unique_ptr<lorvane::OwnFile> file_;  // none for standard output
    std::FILE* stream_;
    std::unique_ptr<char[]> buffer_;  // the stream's, of a known size: stdio picks its own otherwise
    bool failed_ = false;
};

}  // namespace lorvane::cli
