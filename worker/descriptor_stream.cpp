#include "descriptor_stream.h"

#include "toolkit_calls.h"

#include <dcmtk/dcmdata/dcistrma.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace lorvane {
namespace {

// A small file in one read; of a large one, its elements up to its first long value.
constexpr offile_off_t kBufferBytes = 8192;

// The toolkit's code for a file it can't read, as its own file stream gives it.
constexpr unsigned short kFileUnreadable = 18;

// The file's bytes from start on, through a buffer: skipping is moving a number, no call.
class DescriptorProducer : public DcmProducer {
public:
    DescriptorProducer(int fd, offile_off_t start) : fd_(fd), bufferStart_(start) {}

    OFBool good() const override { return status_.good(); }
    OFCondition status() const override { return status_; }
    OFBool eos() override { return avail() == 0; }
    offile_off_t avail() override {
        const offile_off_t last = end();
        return good() ? std::max<offile_off_t>(0, last - position()) : 0;
    }

    offile_off_t read(void* buffer, offile_off_t length) override {
        auto* into = static_cast<char*>(buffer);
        offile_off_t done = 0;
        while (good() && done < length) {
            if (used_ == filled_) {
                // A long read goes straight to the caller.
                if (length - done >= kBufferBytes) {
                    const offile_off_t got = readAt(position(), into + done, length - done);
                    if (got <= 0) break;
                    moveTo(position() + got);
                    done += got;
                    continue;
                }
                if (!fill()) break;
            }
            const offile_off_t taken = std::min(length - done, filled_ - used_);
            std::memcpy(into + done, buffer_.get() + used_, static_cast<std::size_t>(taken));
            used_ += taken;
            done += taken;
        }
        return done;
    }

    offile_off_t skip(offile_off_t length) override {
        const offile_off_t skipped = std::min(length, avail());
        moveTo(position() + skipped);
        return skipped;
    }

    void putback(offile_off_t length) override {
        if (length > position())
            status_ = EC_PutbackFailed;
        else
            moveTo(position() - length);
    }

private:
    offile_off_t position() const { return bufferStart_ + used_; }

    // The file's size: known from a read that came short of the buffer (a small file needs no
    // more), else asked for once.
    offile_off_t end() {
        if (!endKnown_ && used_ == filled_) fill();
        if (!endKnown_) {
            struct stat info {};
            if (::fstat(fd_, &info) != 0) fail(errno);
            end_ = info.st_size;
            endKnown_ = true;
        }
        return end_;
    }

    // Keeps what the buffer holds when place is in it.
    void moveTo(offile_off_t place) {
        if (place >= bufferStart_ && place <= bufferStart_ + filled_) {
            used_ = place - bufferStart_;
            return;
        }
        bufferStart_ = place;
        filled_ = used_ = 0;
    }

    bool fill() {
        if (!buffer_) buffer_.reset(new char[kBufferBytes]);  // not cleared: only read into
        const offile_off_t start = position();
        const offile_off_t got = readAt(start, buffer_.get(), kBufferBytes);
        bufferStart_ = start;
        used_ = 0;
        filled_ = std::max<offile_off_t>(got, 0);
        if (got >= 0 && got < kBufferBytes && !endKnown_) {
            end_ = start + got;
            endKnown_ = true;
        }
        return filled_ > 0;
    }

    offile_off_t readAt(offile_off_t place, char* into, offile_off_t length) {
        for (;;) {
            const ssize_t got = ::pread(fd_, into, static_cast<std::size_t>(length), place);
            if (got >= 0) return got;
            if (errno != EINTR) {
                fail(errno);
                return -1;
            }
        }
    }

    void fail(int error) { status_ = makeOFCondition(OFM_dcmdata, kFileUnreadable, OF_error, std::strerror(error)); }

    const int fd_;
    bool endKnown_ = false;
    offile_off_t end_ = 0;
    offile_off_t bufferStart_;
    offile_off_t filled_ = 0;
    offile_off_t used_ = 0;
    std::unique_ptr<char[]> buffer_;  // made at the first read that needs it
    OFCondition status_ = EC_Normal;
};

class DescriptorStream : public DcmInputStream {
public:
    DescriptorStream(int fd, offile_off_t start) : DcmInputStream(&producer_), producer_(fd, start), fd_(fd), start_(start) {}

    // Values to be read later are read from the same file at their place; not through a
    // decompressing filter, which reads them now.
    DcmInputStreamFactory* newFactory() const override;

private:
    DescriptorProducer producer_;
    const int fd_;
    const offile_off_t start_;
};

class DescriptorStreamFactory : public DcmInputStreamFactory {
public:
    DescriptorStreamFactory(int fd, offile_off_t start) : fd_(fd), start_(start) {}
    DcmInputStream* create() const override { return new DescriptorStream(fd_, start_); }
    DcmInputStreamFactory* clone() const override { return new DescriptorStreamFactory(*this); }
    DcmInputStreamFactoryType ident() const override { return DFT_DcmInputFileStreamFactory; }

private:
    int fd_;
    offile_off_t start_;
};

DcmInputStreamFactory* DescriptorStream::newFactory() const {
    return currentProducer() == &producer_ ? new DescriptorStreamFactory(fd_, start_ + tell()) : nullptr;
}

}  // namespace

OFCondition loadFromDescriptor(DcmFileFormat& file, int fd, Uint32 maxReadLength, E_FileReadMode mode) {
    DescriptorStream stream(fd, 0);
    OFCondition result = stream.status();
    if (result.good()) result = file.clear();
    if (result.bad()) return result;
    const E_FileReadMode oldMode = file.getReadMode();
    file.setReadMode(mode);
    file.transferInit();
    result = toolkit::withoutThrowing([&] { return file.read(stream, EXS_Unknown, EGL_noChange, maxReadLength); });
    file.transferEnd();
    file.setReadMode(oldMode);
    return result;
}

}  // namespace lorvane
