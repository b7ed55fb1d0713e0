#include "cleaning_worker.h"

#include "paths.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <ctime>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lorvane {
namespace {

constexpr char kWorkerName[] = "lorvane-worker";
constexpr std::chrono::microseconds kUnwatchedSpell{500};

}  // namespace

std::string workerExecutablePath() {
    const std::string folder = ownExecutableFolder();
    const std::string beside = folder + "/" + kWorkerName;
    if (::access(beside.c_str(), X_OK) == 0) return beside;
    return folder + "/../libexec/lorvane/" + kWorkerName;
}

CleaningWorker::~CleaningWorker() { stop(); }

bool CleaningWorker::start() {
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, sockets[1], worker::kWorkerSocketFd);
    const std::string path = workerExecutablePath();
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
    if (spawned != 0) {
        ::close(sockets[0]);
        pid_ = -1;
        return false;
    }
    socket_ = sockets[0];
    return true;
}

void CleaningWorker::stop() {
    if (pid_ < 0) return;
    // The worker ends when its requests end, but not before those it has in hand: files
    // nobody will take any more are not written.
    if (std::any_of(submitted_.begin(), submitted_.end(), [](const Submitted& file) { return file.sent; }))
        ::kill(pid_, SIGKILL);
    ::close(socket_);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    socket_ = -1;
    replies_.clear();
    for (Submitted& file : submitted_) file.sent = false;
}

std::chrono::milliseconds CleaningWorker::timeAllowedFor(std::uint64_t sourceSize) const {
    const TimeBound& bound = settings_.timeBound;
    return bound.base + bound.perMegabyte * static_cast<long long>(sourceSize >> 20);
}

// Starts the worker if needed and sends it what it hasn't got. False when it can't be started.
bool CleaningWorker::sendUnsent() {
    if (pid_ < 0) {
        if (!start()) return false;
        headStarted_ = Clock::now();
    }
    for (Submitted& file : submitted_) {
        if (file.sent) continue;
        // A worker that can't take it is dead: nextResult() learns so from its end.
        if (!worker::sendRequest(socket_, {file.source.fd, file.copyPath, file.mode})) break;
        file.sent = true;
    }
    return true;
}

// With more files in its hands than the oldest, the worker is left to work for a while
// unwatched, so that it needn't wake this thread for each one; a worker gone still does.
// True when replies may be there, false when time is up.
bool CleaningWorker::waitForReplies(Clock::time_point deadline) const {
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    const bool ahead = submitted_.size() > 1;
    const auto wait = ahead ? std::min<std::chrono::nanoseconds>(left, kUnwatchedSpell) : left;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
    const timespec timeout{static_cast<time_t>(seconds.count()), static_cast<long>((wait - seconds).count())};
    pollfd reply{socket_, static_cast<short>(ahead ? 0 : POLLIN), 0};
    return ::ppoll(&reply, 1, &timeout, nullptr) != 0 || ahead;
}

FileResult CleaningWorker::lose(NotSavedReason why) {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    submitted_.pop_front();
    stop();
    headStarted_ = Clock::now();
    return notSaved(why);
}

void CleaningWorker::submit(const SourceFile& source, const std::string& copyPath, CopyMode mode) {
    if (submitted_.empty()) headStarted_ = Clock::now();
    submitted_.push_back({source, copyPath, mode, false});
    sendUnsent();
}

FileResult CleaningWorker::nextResult() {
    if (!sendUnsent()) {
        submitted_.pop_front();
        return notSaved(NotSavedReason::WorkerNotStarted);
    }
    const Clock::time_point deadline = headStarted_ + timeAllowedFor(submitted_.front().source.size);
    for (;;) {
        FileResult result;
        switch (replies_.next(socket_, result)) {
        case worker::ReplyReader::Status::Reply:
            submitted_.pop_front();
            headStarted_ = Clock::now();
            return result;
        case worker::ReplyReader::Status::Gone: return lose(NotSavedReason::ToolkitCrashed);  // it died on this file
        case worker::ReplyReader::Status::NoneYet: break;
        }
        if (!waitForReplies(deadline)) return lose(NotSavedReason::TimedOut);
    }
}

FileResult CleaningWorker::writeCleanedCopy(const SourceFile& source, const std::string& copyPath, CopyMode mode) {
    submit(source, copyPath, mode);
    return nextResult();
}

}  // namespace lorvane
