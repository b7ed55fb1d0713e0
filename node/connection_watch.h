// The time limits of the connections the node serves, each judged on its own: a peer that
// sends no association request in time, falls silent, or sends too slowly within a message
// has its connection cut (shut down, so that the toolkit's read in hand returns), whatever
// the toolkit's reads are waiting for, TLS included. The others go on meanwhile.
#pragma once

#include "node_settings.h"
#include "pdu_stream.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace lorvane::node {

using SteadyClock = std::chrono::steady_clock;

// One connection as its reads go: told by the thread that reads, judged by the watch.
class ConnectionClock {
public:
    ConnectionClock(int socket, const TimeLimits& limits);

    // The reading thread begins to wait for the peer, and its wait ends with bytes (count 0:
    // none).
    void waiting();
    void got(const void* bytes, std::size_t count);

    // The watch: cuts the connection when it overran a limit (or, when stopping, waits
    // between messages); true once cut.
    bool judge(SteadyClock::time_point now, bool stopping);

    // Before its socket closes: never cut after this.
    void closing();

    // Why it was cut; empty while it wasn't.
    std::string cutReason() const;
    // The A-ASSOCIATE-RQ's AE titles as sent, once it came whole.
    std::optional<std::pair<std::string, std::string>> requestTitles() const;

private:
    std::string overrun(SteadyClock::time_point now, bool stopping);
    SteadyClock::duration waited(SteadyClock::time_point now) const;

    mutable std::mutex mutex_;
    int socket_;
    const TimeLimits limits_;
    const SteadyClock::time_point connectedAt_;
    PduStream stream_;
    std::optional<SteadyClock::time_point> waitingSince_;
    SteadyClock::duration waitedBefore_{};   // in the waits that ended
    SteadyClock::duration quietBefore_{};    // waited, in the waits that ended, since the last byte
    std::uint64_t bytes_ = 0;
    SteadyClock::duration windowWaited_{};   // where the window of the rate began
    std::uint64_t windowBytes_ = 0;
    std::string cut_;
    bool closed_ = false;
};

// A thread that judges every clock a few times a second.
class ConnectionWatch {
public:
    ConnectionWatch();
    ~ConnectionWatch();
    ConnectionWatch(const ConnectionWatch&) = delete;
    ConnectionWatch& operator=(const ConnectionWatch&) = delete;

    void watch(const std::shared_ptr<ConnectionClock>& clock);
    // From now on connections waiting between messages are cut too: the node is stopping.
    void stopServing();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable ended_;
    std::list<std::weak_ptr<ConnectionClock>> clocks_;
    bool stopping_ = false;
    bool over_ = false;
    std::thread thread_;
};

}  // namespace lorvane::node
