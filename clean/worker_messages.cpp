#include "worker_messages.h"

#include "clean/folder_access.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>

namespace lorvane {
namespace {

// Of one file's messages, this much is kept: a file that makes the toolkit say the same thing
// a million times can't make the program hold it all.
constexpr std::size_t kKeptBytes = 64 * 1024;

}  // namespace

bool WorkerMessages::open() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    readEnd_.reset(ends[0]);
    writeEnd_.reset(ends[1]);
    ended_ = false;
    // The worker's writes never wait on a slow reader for long: the reader polls.
    return ::fcntl(readEnd_.get(), F_SETFL, O_NONBLOCK) == 0;
}

void WorkerMessages::readAvailable() {
    char bytes[4096];
    while (!ended_) {
        const ssize_t got = ::read(readEnd_.get(), bytes, sizeof bytes);
        if (got > 0)
            keep(bytes, static_cast<std::size_t>(got));
        else if (got == 0 || (errno != EINTR && errno != EAGAIN))
            ended_ = true;
        else if (errno == EAGAIN)
            return;
    }
}

void WorkerMessages::readToEnd() {
    while (!ended_ && readEnd_) {
        pollfd readable{readEnd_.get(), POLLIN, 0};
        if (::poll(&readable, 1, -1) < 0 && errno != EINTR) return;
        readAvailable();
    }
}

void WorkerMessages::keep(const char* bytes, std::size_t size) {
    const std::size_t kept = std::min(size, kKeptBytes - std::min(kKeptBytes, text_.size()));
    text_.append(bytes, kept);
    leftOut_ += static_cast<std::size_t>(std::count(bytes + kept, bytes + size, '\n'));
}

std::vector<std::string> WorkerMessages::take(std::size_t& leftOut) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text_.size();) {
        const std::size_t end = std::min(text_.find('\n', start), text_.size());
        lines.push_back(text_.substr(start, end - start));
        start = end + 1;
    }
    leftOut = leftOut_;
    text_.clear();
    leftOut_ = 0;
    return lines;
}

void WorkerMessages::passOn() {
    writeWhole(STDERR_FILENO, text_);
    text_.clear();
    leftOut_ = 0;
}

void WorkerMessages::close() {
    readEnd_.reset();
    writeEnd_.reset();
}

}  // namespace lorvane
