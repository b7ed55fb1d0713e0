// One line on a terminal that shows how far a run is, and the lines printed around it.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

namespace lorvane::cli {

// Thread-safe. The progress line is drawn only when shown and the stream is a terminal.
class ProgressLine {
public:
    ProgressLine(std::FILE* stream, int total, bool shown = true);

    // Prints a whole line above the progress line.
    void printLine(const std::string& text);
    // Counts one finished file and redraws, at most a few times a second.
    void fileDone();
    // Removes the progress line.
    void finish();

private:
    using Clock = std::chrono::steady_clock;
    void clear();
    void draw();

    std::FILE* stream_;
    bool onTerminal_;
    int total_;
    int done_ = 0;
    Clock::time_point start_ = Clock::now();
    Clock::time_point lastDrawn_{};
    std::mutex mutex_;
};

}  // namespace lorvane::cli
