#include "line_file.h"

#include "texts/messages.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lorvane::cli {
namespace {

constexpr std::size_t kLineBuffer = 1 << 16;  // longer than any line of paths the system allows

}  // namespace

std::unique_ptr<LineFile> LineFile::open(const std::string& path, bool readable, std::string& why) {
    std::unique_ptr<lorvane::OwnFile> file;
    std::FILE* stream = stdout;
    if (path != "-") {
        file = std::make_unique<lorvane::OwnFile>(
            path, readable ? lorvane::OwnFileAccess::ReadWrite : lorvane::OwnFileAccess::Write);
        stream = file->fd() >= 0 ? ::fdopen(file->fd(), "a") : nullptr;
        if (!stream) {
            why = file->fd() >= 0 ? std::strerror(errno) : texts::ownFileRefusal(file->refusal(), file->error());
            file->removeIfMade();
            return nullptr;
        }
        file->releaseFd();  // the stream's now
    }
    // Standard output outlives this object, and so must its buffer.
    static char outputBuffer[kLineBuffer];
    std::unique_ptr<char[]> buffer(stream == stdout ? nullptr : new char[kLineBuffer]);
    std::setvbuf(stream, buffer ? buffer.get() : outputBuffer, _IOFBF, kLineBuffer);
    return std::unique_ptr<LineFile>(new LineFile(std::move(file), stream, std::move(buffer)));
}

LineFile::~LineFile() { close(); }

int LineFile::fd() const { return stream_ && stream_ != stdout ? ::fileno(stream_) : -1; }

std::optional<lorvane::KeptFile> LineFile::kept() const {
    if (!file_ || fd() < 0) return std::nullopt;
    return file_->kept(fd());
}

void LineFile::removeIfMade() {
    if (file_) file_->removeIfMade();
}

void LineFile::start(bool append) {
    const int file = fd();
    if (file < 0) return;
    if (!append) {
        failed_ |= ::ftruncate(file, 0) != 0;
        return;
    }
    // A line cut short by a killed writer stays a line of its own.
    struct stat info {};
    char last = '\n';
    if (::fstat(file, &info) == 0 && info.st_size > 0 && ::pread(file, &last, 1, info.st_size - 1) == 1 && last != '\n')
        failed_ |= std::fputc('\n', stream_) == EOF;
}

void LineFile::writeLine(const std::string& line, bool flush) {
    // Whole lines in every write: a run killed between files leaves whole lines only.
    if (__fpending(stream_) + line.size() + 1 > kLineBuffer) failed_ |= std::fflush(stream_) != 0;
    failed_ |= std::fwrite(line.data(), 1, line.size(), stream_) != line.size() || std::fputc('\n', stream_) == EOF ||
               (flush && std::fflush(stream_) != 0);
}

bool LineFile::close() {
    if (!stream_) return !failed_;
    failed_ |= std::ferror(stream_) != 0;
    failed_ |= (stream_ == stdout ? std::fflush(stream_) : std::fclose(stream_)) != 0;
    stream_ = nullptr;
    return !failed_;
}

}  // namespace lorvane::cli
