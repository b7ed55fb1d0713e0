// lorvane-bench-process-costs: what this machine charges for the kernel's part of a clean, apart
// from any file's work: a system call, an open and close in a folder and through
// /proc/self/fd, and a request and reply between two processes that both work, on one core
// (as when every core is busy: what it costs in CPU) and on two (what it costs in waiting, when
// the other side's core was idle), with one or several requests sent at once.
// Usage: lorvane-bench-process-costs [FOLDER]   (FOLDER for the opens; default /tmp)
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 20000;
constexpr auto kWorkerWork = std::chrono::microseconds(80);  // about a small file's toolkit work
constexpr auto kProgramWork = std::chrono::microseconds(16);

void busyFor(Clock::duration work) {
    const auto end = Clock::now() + work;
    while (Clock::now() < end) {
    }
}

double microsecondsEach(int rounds, const std::function<void()>& step) {
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) step();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds;
}

void onCore(int core) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    ::sched_setaffinity(0, sizeof set, &set);
}

// Per request beyond both sides' work: the worker answers each batch of `batch` requests with
// one reply, as a worker handed several files at once would.
double roundTripCost(int batch, bool oneCore) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
    if (oneCore) onCore(0);
    char message[64 * 64] = {};
    const std::size_t bytes = 64 * static_cast<std::size_t>(batch);
    const pid_t worker = ::fork();
    if (worker == 0) {
        for (int i = 0; i < kRounds / batch; ++i) {
            if (::read(ends[1], message, bytes) <= 0) _exit(1);
            busyFor(kWorkerWork * batch);
            if (::write(ends[1], message, bytes) <= 0) _exit(1);
        }
        _exit(0);
    }
    const double each = microsecondsEach(kRounds / batch, [&] {
        if (::write(ends[0], message, bytes) <= 0 || ::read(ends[0], message, bytes) <= 0) return;
        busyFor(kProgramWork * batch);
    }) / batch;
    ::waitpid(worker, nullptr, 0);
    ::close(ends[0]);
    ::close(ends[1]);
    const double work = std::chrono::duration<double, std::micro>(kWorkerWork + kProgramWork).count();
    return each - work;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : "/tmp";
    const std::string name = ".lorvane-bench-process-costs";
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int made = ::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (folderFd < 0 || made < 0) {
        std::perror(folder.c_str());
        return 1;
    }
    const std::string throughProc = "/proc/self/fd/" + std::to_string(made);
    std::printf("system call (getppid): %.2f us\n", microsecondsEach(kRounds, [] { ::getppid(); }));
    std::printf("openat and close in the folder: %.2f us\n", microsecondsEach(kRounds, [&] {
                    ::close(::openat(folderFd, name.c_str(), O_RDONLY | O_CLOEXEC));
                }));
    std::printf("open through /proc/self/fd and close: %.2f us\n", microsecondsEach(kRounds, [&] {
                    ::close(::open(throughProc.c_str(), O_RDONLY | O_CLOEXEC));
                }));
    ::unlinkat(folderFd, name.c_str(), 0);
    for (const bool oneCore : {false, true})
        for (const int batch : {1, 4, 16})
            std::printf("request and reply, %2d at once, %s: %.2f us a request beyond the work\n", batch,
                        oneCore ? "one core (the CPU it costs)" : "two cores (the wait, an idle core woken)",
                        roundTripCost(batch, oneCore));
    return 0;
}
