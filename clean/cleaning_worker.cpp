#include "cleaning_worker.h"

#include "clean/paths.h"
#include "clean/protocol/worker_protocol.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lorvane {
namespace {

constexpr char kWorkerName[] = "lorvane-worker";
constexpr std::chrono::milliseconds kEndLookedAt{200};
constexpr char kInstalledWorkerFolder[] = LORVANE_WORKER_DIR_FROM_BINDIR;  // from the programs' folder

// The toolkit's own faults; any other signal came from outside.
bool isCrash(int signal) {
    for (const int crash : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGSYS, SIGTRAP})
        if (signal == crash) return true;
    return false;
}

// This process's umask, read without changing it; 077 if unknown.
mode_t processUmask() {
    const UniqueFd status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    char text[4096];
    const ssize_t got = status ? ::read(status.get(), text, sizeof text - 1) : -1;
    if (got <= 0) return 077;
    text[got] = '\0';
    const char* line = std::strstr(text, "\nUmask:");
    return line ? static_cast<mode_t>(std::strtoul(line + 7, nullptr, 8) & 0777) : 077;
}

}  // namespace

std::string workerExecutablePath() {
    const std::string folder = ownExecutableFolder();
    const std::string beside = folder + "/" + kWorkerName;
    if (::access(beside.c_str(), X_OK) == 0) return beside;
    return folder + "/" + kInstalledWorkerFolder + "/" + kWorkerName;
}

CleaningWorker::~CleaningWorker() {
    int signal = 0;
    stop(false, signal);
    messages_.passOn();
}

bool CleaningWorker::start() {
    int sockets[2];
    if (!messages_.open()) return false;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        messages_.close();
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sockets[1], worker::kWorkerSocketFd);
    posix_spawn_file_actions_adddup2(&actions, messages_.writeEnd(), STDERR_FILENO);
    // Nothing else of the caller's, even what it opened without close-on-exec (the toolkit's
    // network connections): a worker holds no connection open after its caller is gone.
    posix_spawn_file_actions_addclosefrom_np(&actions, worker::kWorkerSocketFd + 1);
    const std::string path = workerExecutablePath();
    umask_ = processUmask();  // the worker's, from now
    std::string memoryLimit = std::to_string(settings_.memoryLimit);
    char* const argv[] = {const_cast<char*>(kWorkerName), memoryLimit.data(), nullptr};
    // Stop signals wait, blocked, until the worker has set itself to ignore them: one sent
    // to the whole process group as it starts must not end it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (const int signal : {SIGINT, SIGTERM}) sigaddset(&stopSignals, signal);
    posix_spawnattr_setsigmask(&attributes, &stopSignals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    const int spawned = ::posix_spawn(&pid_, path.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(sockets[1]);
    messages_.closeWriteEnd();
    if (spawned != 0) {
        ::close(sockets[0]);
        messages_.close();
        pid_ = -1;
        return false;
    }
    socket_ = sockets[0];
    return true;
}

NotSavedReason CleaningWorker::stop(bool kill, int& signal) {
    if (pid_ < 0) return NotSavedReason::WorkerNotStarted;
    // A worker that died already keeps the status it died with.
    if (kill) ::kill(pid_, SIGKILL);
    ::close(socket_);  // the worker ends when its requests end
    messages_.readToEnd();
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    socket_ = -1;
    messages_.close();
    signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return signal == 0 || isCrash(signal) ? NotSavedReason::ToolkitCrashed : NotSavedReason::WorkerStopped;
}

std::chrono::milliseconds CleaningWorker::timeAllowedFor(std::uint64_t bytesOnDisk) const {
    const TimeBound& bound = settings_.timeBound;
    return bound.base + bound.perMegabyte * static_cast<long long>(bytesOnDisk >> 20);
}

CleaningWorker::Wait CleaningWorker::awaitReply(std::chrono::milliseconds allowed) {
    using Clock = std::chrono::steady_clock;
    const auto overrun = Clock::now() + allowed;
    std::optional<Clock::time_point> ended;
    for (;;) {
        const auto now = Clock::now();
        if (!ended && settings_.end && settings_.end->load()) ended = now + settings_.endGrace;
        if (ended && *ended <= now && *ended < overrun) return Wait::Ended;
        if (overrun <= now) return Wait::Overran;
        // Until the run is ended, it is looked at again every kEndLookedAt.
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(std::min(overrun, ended.value_or(overrun)) - now);
        if (settings_.end && !ended) wait = std::min(wait, kEndLookedAt);
        pollfd ready[] = {{socket_, POLLIN, 0}, {messages_.readEnd(), POLLIN, 0}};
        const int count = ::poll(ready, 2, static_cast<int>(std::min<long long>(wait.count() + 1, INT_MAX)));
        if (count < 0 && errno != EINTR) return Wait::Failed;
        if (count <= 0) continue;
        if (ready[1].revents != 0) messages_.readAvailable();
        if (ready[0].revents != 0) return Wait::Replied;
    }
}

FileResult CleaningWorker::writeCleanedCopy(const SourceFile& source, const FileInFolder& copy, CopyMode mode,
                                            const TagList& remove) {
    if (pid_ < 0 && !start()) return notSaved(NotSavedReason::WorkerNotStarted);
    const auto permissions = static_cast<mode_t>(source.permissions & 0777 & ~umask_);
    const bool sent = worker::sendRequest(socket_, {source.fd, copy.folder, copy.name, mode, remove, permissions});
    const Wait wait = sent ? awaitReply(timeAllowedFor(source.bytesOnDisk)) : Wait::Failed;
    std::optional<FileResult> result = wait == Wait::Replied ? worker::receiveReply(socket_) : std::nullopt;
    if (result) {
        // All of them: the worker's stderr is flushed before it replies, and read while waiting.
        result->messages = messages_.take(result->messagesLeftOut);
        return std::move(*result);
    }
    // It died on this file, took too long, or the run was ended.
    FileResult lost;
    const NotSavedReason ended = stop(true, lost.signal);
    const bool killedHere = lost.signal == SIGKILL && (wait == Wait::Overran || wait == Wait::Ended);
    lost.reason = !killedHere ? ended : wait == Wait::Ended ? NotSavedReason::RunStopped : NotSavedReason::TimedOut;
    if (lost.reason != NotSavedReason::WorkerStopped) lost.signal = 0;
    lost.messages = messages_.take(lost.messagesLeftOut);
    return lost;
}

}  // namespace lorvane
