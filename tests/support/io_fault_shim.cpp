// Preloaded into a program, makes one of its calls that open relative to a folder, write,
// close, sync, rename, make or remove a name or change ownership or mode fail, to test what
// each failure leaves behind.
//   LORVANE_FAULT_PROGRAM  the program whose calls count (its short name)
//   LORVANE_FAULT_AT       which counted call fails, from 1
//   LORVANE_FAULT_ERRNO    the error it fails with
//   LORVANE_FAULT_LOG      a file that gets "fired <call>" when it did
//   LORVANE_FAULT_CALL     if set, only calls of this name count
//   LORVANE_FAULT_STOP     if set, the call does not fail: the whole process stops (SIGSTOP)
//                          just before it, held at a known point for a test to kill
//   LORVANE_FAULT_HOLD     if set to a path, the call does not fail: the thread that makes
//                          it waits just before it until that path exists (at most ten
//                          minutes), held there whatever signals come (SIGCONT too)
// A failed close or fclose has closed anyway, as on Linux; a failed fclose loses what was
// still buffered, as a full disk does.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

long faultAt = -1;
int faultErrno = 0;
std::atomic<long> counted{0};  // calls from several threads
const char* onlyCall = nullptr;
bool stopInstead = false;
const char* holdUntil = nullptr;

__attribute__((constructor)) void configure() {
    const char* program = std::getenv("LORVANE_FAULT_PROGRAM");
    const char* at = std::getenv("LORVANE_FAULT_AT");
    const char* error = std::getenv("LORVANE_FAULT_ERRNO");
    if (!program || !at || !error || std::strcmp(program, program_invocation_short_name) != 0) return;
    faultAt = std::atol(at);
    faultErrno = std::atoi(error);
    onlyCall = std::getenv("LORVANE_FAULT_CALL");
    stopInstead = std::getenv("LORVANE_FAULT_STOP") != nullptr;
    holdUntil = std::getenv("LORVANE_FAULT_HOLD");
}

void log(const char* call) {
    const char* path = std::getenv("LORVANE_FAULT_LOG");
    if (!path) return;
    const int fd = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_APPEND | O_CREAT, 0644));
    char line[64];
    const int length = std::snprintf(line, sizeof line, "fired %s\n", call);
    ::syscall(SYS_write, fd, line, length);
    ::syscall(SYS_close, fd);
}

// Whether this call is the one to fail.
bool failsNow(const char* call) {
    if (faultAt < 0 || (onlyCall && std::strcmp(onlyCall, call) != 0) || ++counted != faultAt) return false;
    log(call);
    if (holdUntil) {
        struct stat info {};
        for (int wait = 0; wait < 60000 && ::syscall(SYS_newfstatat, AT_FDCWD, holdUntil, &info, 0) != 0; ++wait)
            ::usleep(10000);
        return false;
    }
    if (!stopInstead) return true;
    std::raise(SIGSTOP);
    return false;
}

template <typename Function>
Function real(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* data, size_t size) {
    static const auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
    if (failsNow("write")) return errno = faultErrno, -1;
    return next(fd, data, size);
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
    static const auto next = real<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
    if (failsNow("fwrite")) return errno = faultErrno, 0;
    return next(data, size, count, stream);
}

int fflush(FILE* stream) {
    static const auto next = real<int (*)(FILE*)>("fflush");
    if (stream && failsNow("fflush")) return errno = faultErrno, EOF;
    return next(stream);
}

int fclose(FILE* stream) {
    static const auto next = real<int (*)(FILE*)>("fclose");
    if (!failsNow("fclose")) return next(stream);
    __fpurge(stream);
    next(stream);
    return errno = faultErrno, EOF;
}

int close(int fd) {
    static const auto next = real<int (*)(int)>("close");
    if (!failsNow("close")) return next(fd);
    next(fd);
    return errno = faultErrno, -1;
}

int fsync(int fd) {
    static const auto next = real<int (*)(int)>("fsync");
    if (failsNow("fsync")) return errno = faultErrno, -1;
    return next(fd);
}

int fdatasync(int fd) {
    static const auto next = real<int (*)(int)>("fdatasync");
    if (failsNow("fdatasync")) return errno = faultErrno, -1;
    return next(fd);
}

int rename(const char* from, const char* to) {
    static const auto next = real<int (*)(const char*, const char*)>("rename");
    if (failsNow("rename")) return errno = faultErrno, -1;
    return next(from, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
    static const auto next = real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    if (failsNow("renameat2")) return errno = faultErrno, -1;
    return next(fromFolder, from, toFolder, to, flags);
}

int openat(int folder, const char* path, int flags, ...) {
    static const auto next = real<int (*)(int, const char*, int, ...)>("openat");
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    if (failsNow("openat")) return errno = faultErrno, -1;
    return next(folder, path, flags, mode);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    static const auto next = real<int (*)(int, const char*, int, const char*)>("renameat");
    if (failsNow("renameat")) return errno = faultErrno, -1;
    return next(fromFolder, from, toFolder, to);
}

int mkdirat(int folder, const char* path, mode_t mode) {
    static const auto next = real<int (*)(int, const char*, mode_t)>("mkdirat");
    if (failsNow("mkdirat")) return errno = faultErrno, -1;
    return next(folder, path, mode);
}

int unlinkat(int folder, const char* path, int flags) {
    static const auto next = real<int (*)(int, const char*, int)>("unlinkat");
    if (failsNow("unlinkat")) return errno = faultErrno, -1;
    return next(folder, path, flags);
}

int mkdir(const char* path, mode_t mode) {
    static const auto next = real<int (*)(const char*, mode_t)>("mkdir");
    if (failsNow("mkdir")) return errno = faultErrno, -1;
    return next(path, mode);
}

int fchown(int fd, uid_t owner, gid_t group) {
    static const auto next = real<int (*)(int, uid_t, gid_t)>("fchown");
    if (failsNow("fchown")) return errno = faultErrno, -1;
    return next(fd, owner, group);
}

int fchmod(int fd, mode_t mode) {
    static const auto next = real<int (*)(int, mode_t)>("fchmod");
    if (failsNow("fchmod")) return errno = faultErrno, -1;
    return next(fd, mode);
}

int chmod(const char* path, mode_t mode) {
    static const auto next = real<int (*)(const char*, mode_t)>("chmod");
    if (failsNow("chmod")) return errno = faultErrno, -1;
    return next(path, mode);
}

}  // extern "C"
