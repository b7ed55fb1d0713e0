// A peer on 127.0.0.1 only: this listens on a port of its own and hands each connection, as
// its standard input, to a new process of a program that serves it (as inetd does).
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace fixtures {

class LoopbackPeer {
public:
    // Takes a free port on 127.0.0.1 without listening yet: connections are refused until
    // start(). argv: the program, found in PATH or by its path, and its arguments.
    explicit LoopbackPeer(QStringList argv);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    std::uint16_t port() const { return port_; }

    // Listens, and serves each connection until destroyed.
    void start();
    // storescp processes started from now on are stopped (SIGSTOP) at once, until thawed:
    // a sender stays in the middle of its association.
    void freezeNew();
    void thaw();
    // How many storescp processes were started: connections taken.
    int started() const { return started_; }

private:
    void serve();
    void spawn(int connection);

    QStringList argv_;
    int socket_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> freezing_{false};
    std::atomic<int> started_{0};
    std::mutex mutex_;
    std::vector<pid_t> children_;
    std::thread server_;
};

// The toolkit's storescp as a peer: each connection's writes what it receives, bit for bit,
// into a folder. Extra arguments go to each storescp (TLS options, say).
class LoopbackStorescp : public LoopbackPeer {
public:
    explicit LoopbackStorescp(const QString& folder, QString aeTitle = "DEST", const QStringList& extra = {})
        : LoopbackPeer(QStringList{"storescp", "--inetd", "+B", "+xa", "-aet", aeTitle, "-od", folder} + extra),
          aeTitle_(std::move(aeTitle)) {}

    const QString& aeTitle() const { return aeTitle_; }

private:
    QString aeTitle_;
};

}  // namespace fixtures
