// What a worker writes on its standard error (the toolkit's messages), read from a pipe as it
// comes, so that each file's messages reach the program with the file's result.
#pragma once

#include "clean/unique_fd.h"

#include <cstddef>
#include <string>
#include <vector>

namespace lorvane {

class WorkerMessages {
public:
    // A new pipe; false if none could be made. Its write end is for the worker, to be closed
    // here once the worker has it.
    bool open();
    int writeEnd() const { return writeEnd_.get(); }
    void closeWriteEnd() { writeEnd_.reset(); }

    // The end to poll while the worker works; -1 once the worker has closed its end.
    int readEnd() const { return ended_ ? -1 : readEnd_.get(); }
    // Reads what is there, without waiting.
    void readAvailable();
    // Reads until the worker's end is closed, as the worker ends.
    void readToEnd();

    // The lines read since the last take, an unfinished last one included; lines past what
    // is kept of one file's messages are counted in leftOut.
    std::vector<std::string> take(std::size_t& leftOut);
    // Writes what was read and not taken to this program's standard error, as it is: what a
    // worker says after its last file (a sanitizer's report at its exit).
    void passOn();

    void close();

private:
    void keep(const char* bytes, std::size_t size);

    UniqueFd readEnd_, writeEnd_;
    bool ended_ = false;
    std::string text_;
    std::size_t leftOut_ = 0;
};

}  // namespace lorvane
