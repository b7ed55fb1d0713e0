#include "cleaning_worker.h"

#include "staged_file.h"
#include "worker_protocol.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lorvane {
namespace {

constexpr char kWorkerName[] = "lorvane-worker";

std::string ownExecutableFolder() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? folderOf(std::string(path, static_cast<std::size_t>(length))) : ".";
}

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
    char* const argv[] = {const_cast<char*>(kWorkerName), nullptr};
    const int spawned = ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(sockets[1]);
    if (spawned != 0) {
        std::fprintf(stderr, "lorvane: cannot start %s\n", path.c_str());
        ::close(sockets[0]);
        pid_ = -1;
        return false;
    }
    socket_ = sockets[0];
    return true;
}

void CleaningWorker::stop() {
    if (pid_ < 0) return;
    ::close(socket_);  // the worker ends when its requests end
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    socket_ = -1;
}

std::chrono::milliseconds CleaningWorker::timeAllowedFor(std::uint64_t sourceSize) const {
    return bound_.base + bound_.perMegabyte * static_cast<long long>(sourceSize >> 20);
}

bool CleaningWorker::replyArrivesWithin(std::chrono::milliseconds allowed) const {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + allowed;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd reply{socket_, POLLIN, 0};
        const int ready = ::poll(&reply, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

bool CleaningWorker::writeCleanedCopy(const std::string& sourcePath, const std::string& outputPath,
                                      std::uint64_t sourceSize) {
    if (pid_ < 0 && !start()) return false;
    const bool answered = worker::sendRequest(socket_, {sourcePath, outputPath}) &&
                          replyArrivesWithin(timeAllowedFor(sourceSize));
    const std::optional<bool> written = answered ? worker::receiveReply(socket_) : std::nullopt;
    if (!written) {  // it died on this file, or took too long
        ::kill(pid_, SIGKILL);
        stop();
    }
    return written.value_or(false);
}

}  // namespace lorvane
