// A file of lines a run writes as it goes (its report, its checksum list): opened before the
// run without being emptied, emptied only once the run is known not to involve it, each line
// written and flushed whole, so that a killed run leaves whole lines.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace cli {

class LineFile {
public:
    // The file at path, created if missing, or standard output for "-"; readable: open for
    // reading too. Nothing, with errno set, if it can't be opened.
    static std::unique_ptr<LineFile> open(const std::string& path, bool readable);
    ~LineFile();
    LineFile(const LineFile&) = delete;
    LineFile& operator=(const LineFile&) = delete;

    // The file, open; -1 for standard output.
    int fd() const;

    // Empties the file, unless kept to be appended to.
    void start(bool append);
    // A line held back (flush false) goes out with a later one, in a write of whole lines.
    void writeLine(const std::string& line, bool flush = true);

    // Closes the file; false if any of it could not be written.
    bool close();

private:
    LineFile(std::FILE* stream, std::unique_ptr<char[]> buffer) : stream_(stream), buffer_(std::move(buffer)) {}

    std::FILE* stream_;
    std::unique_ptr<char[]> buffer_;  // the stream's, of a known size: stdio picks its own otherwise
    bool failed_ = false;
};

}  // namespace cli
