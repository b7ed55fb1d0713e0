// The toolkit's storescp as a peer on 127.0.0.1 only: this listens on a port of its own and
// hands each connection to a new "storescp --inetd" that writes what it receives, bit for
// bit, into a folder. Extra arguments go to each storescp (TLS options, say).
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

class LoopbackStorescp {
public:
    // Takes a free port on 127.0.0.1 without listening yet: connections are refused until
    // start().
    explicit LoopbackStorescp(QString folder, QString aeTitle = "DEST", QStringList extra = {});
    ~LoopbackStorescp();
    LoopbackStorescp(const LoopbackStorescp&) = delete;
    LoopbackStorescp& operator=(const LoopbackStorescp&) = delete;

    std::uint16_t port() const { return port_; }
    const QString& aeTitle() const { return aeTitle_; }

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

    QString folder_;
    QString aeTitle_;
    QStringList extra_;
    int socket_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> freezing_{false};
    std::atomic<int> started_{0};
    std::mutex mutex_;
    std::vector<pid_t> children_;
    std::thread server_;
};

}  // namespace fixtures
