/*
 * Keeps one status line on a terminal while other lines are printed above it. printLine, fileDone
 * and finish lock the mutex, then call clear and draw, which don't lock and so need it held. Off a
 * terminal those two write nothing, while printLine still writes its text.
 */
#include "progress_line.h"

#include "clean/folder_run.h"
#include "texts/messages.h"

#include <unistd.h>

namespace lorvane::cli {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

}  // namespace

ProgressLine::ProgressLine(std::FILE* stream, int total, bool shown)
    : stream_(stream), onTerminal_(shown && ::isatty(::fileno(stream)) == 1), total_(total) {}

void ProgressLine::printLine(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    clear();
    std::fprintf(stream_, "%s\n", text.c_str());
    draw();
}

void ProgressLine::fileDone() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    // The last file is drawn even inside the interval, so a line last drawn at 8 of 10 can still
    // end at 10 of 10.
    if (Clock::now() - lastDrawn_ >= kRedrawInterval || done_ == total_) draw();
}

void ProgressLine::finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    clear();
    onTerminal_ = false;
}

void ProgressLine::clear() {
    if (onTerminal_) std::fputs("\r\033[K", stream_);
}

void ProgressLine::draw() {
    if (!onTerminal_) return;
    lastDrawn_ = Clock::now();
    const double elapsed = std::chrono::duration<double>(lastDrawn_ - start_).count();
    const double rate = elapsed > 0 ? done_ / elapsed : 0;
    const auto left = lorvane::secondsLeft(static_cast<std::size_t>(done_), static_cast<std::size_t>(total_), elapsed);
    std::fprintf(stream_, "\r\033[K%s", texts::progressLine(done_, total_, rate, left).c_str());
    std::fflush(stream_);
}

}  // namespace lorvane::cli
