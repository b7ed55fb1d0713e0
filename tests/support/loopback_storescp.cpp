/*
 * One thread accepts loopback connections and gives each to a new process. The constructor binds,
 * start() listens and launches serve(), and serve() calls spawn() for each connection it accepts.
 * A mutex guards the list of children, which the thread, thaw() and the destructor all use; the
 * flags and the counter are atomic.
 */
#include "loopback_storescp.h"

#include "argument_vector.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fixtures {

LoopbackPeer::LoopbackPeer(QStringList argv) : argv_(std::move(argv)) {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in address is still 0, so the system picks a free one and getsockname() reads it
    // back; port_ stays 0 when a step fails.
    if (socket_ >= 0 && ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port_ = ntohs(address.sin_port);
}

LoopbackPeer::~LoopbackPeer() {
    stopping_ = true;
    // Joined first, because the thread still uses the socket and may add to children_.
    if (server_.joinable()) server_.join();
    if (socket_ >= 0) ::close(socket_);
    const std::lock_guard<std::mutex> lock(mutex_);
    // SIGKILL also ends a child that SIGSTOP holds; waitpid() then reaps it.
    for (const pid_t child : children_) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
}

void LoopbackPeer::start() {
    if (socket_ < 0 || ::listen(socket_, 8) != 0) return;
    server_ = std::thread([this] { serve(); });
}

void LoopbackPeer::freezeNew() { freezing_ = true; }

void LoopbackPeer::thaw() {
    freezing_ = false;
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const pid_t child : children_) ::kill(child, SIGCONT);
}

void LoopbackPeer::serve() {
    // Each wait is short so that destruction is seen; the loop ends with the object.
    while (!stopping_) {
        pollfd wait{socket_, POLLIN, 0};
        if (::poll(&wait, 1, 100) <= 0) continue;
        const int connection = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        spawn(connection);
        ::close(connection);
    }
}

void LoopbackPeer::spawn(int connection) {
    ArgumentVector argv(argv_);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made as descriptor 0 lacks the close-on-exec flag, so it outlives the exec while
    // the original closes.
    posix_spawn_file_actions_adddup2(&actions, connection, STDIN_FILENO);
    pid_t child = -1;
    const bool started = ::posix_spawnp(&child, argv.data()[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started) return;
    if (freezing_) ::kill(child, SIGSTOP);
    ++started_;
    const std::lock_guard<std::mutex> lock(mutex_);
    children_.push_back(child);
    // Reap those that ended, so that the list holds the living.
    for (auto it = children_.begin(); it != children_.end();)
        it = ::waitpid(*it, nullptr, WNOHANG) == *it ? children_.erase(it) : it + 1;
}

}  // namespace fixtures
