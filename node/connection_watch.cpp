/*
 * Judges connections from one thread while their own threads block in reads. The reading thread
 * brackets each wait with waiting and got, which keep the clock's totals; every 100 ms the watch
 * calls judge, and overrun compares the totals with the limits. The first limit overrun is kept as
 * the reason and the socket is shut down, which ends the blocked read. Each clock's mutex guards
 * its own state, and the watch's mutex guards its list and flags.
 */
#include "connection_watch.h"

#include "texts/node_messages.h"

#include <sys/socket.h>

namespace lorvane::node {
namespace {

constexpr std::chrono::milliseconds kJudgedEvery{100};

long long secondsOf(std::chrono::seconds duration) { return static_cast<long long>(duration.count()); }

}  // namespace

ConnectionClock::ConnectionClock(int socket, const TimeLimits& limits)
    : socket_(socket), limits_(limits), connectedAt_(SteadyClock::now()) {}

void ConnectionClock::waiting() {
    const std::lock_guard<std::mutex> lock(mutex_);
    waitingSince_ = SteadyClock::now();
}

void ConnectionClock::got(const void* bytes, std::size_t count) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const SteadyClock::duration wait = waitingSince_ ? SteadyClock::now() - *waitingSince_ : SteadyClock::duration{};
    waitingSince_.reset();
    waitedBefore_ += wait;
    // Waits that bring nothing add up: three of 10 s make 30 s of silence, and a single byte sets
    // it back to zero.
    quietBefore_ = count > 0 ? SteadyClock::duration{} : quietBefore_ + wait;
    bytes_ += count;
    stream_.feed(static_cast<const unsigned char*>(bytes), count);
}

SteadyClock::duration ConnectionClock::waited(SteadyClock::time_point now) const {
    return waitedBefore_ + (waitingSince_ ? now - *waitingSince_ : SteadyClock::duration{});
}

std::string ConnectionClock::overrun(SteadyClock::time_point now, bool stopping) {
    // Measured from the connection's start, so bytes that trickle in don't extend it.
    if (!stream_.requestRead() && now - connectedAt_ > limits_.request)
        return texts::noRequestWithin(secondsOf(limits_.request));
    if (waitingSince_ && quietBefore_ + (now - *waitingSince_) > limits_.silence)
        return texts::silentFor(secondsOf(limits_.silence));
    if (stopping && waitingSince_ && !stream_.inMessage()) return texts::kNodeStopping;
    // Within a message the peer owes the rate over each silence limit it is waited for.
    const SteadyClock::duration waitedNow = waited(now);
    if (stream_.inMessage()) {
        // With a silence limit of 30 s and a slowest rate of 1000, 30000 bytes are owed per 30 s
        // waited. Until then the window stays open.
        if (waitedNow - windowWaited_ < limits_.silence) return {};
        if (bytes_ - windowBytes_ < std::uint64_t{limits_.slowestRate} * secondsOf(limits_.silence))
            return texts::sentTooSlowly(limits_.slowestRate);
    }
    // Between messages the window restarts at each judgement, so idle time doesn't count against
    // the next message.
    windowWaited_ = waitedNow;
    windowBytes_ = bytes_;
    return {};
}

bool ConnectionClock::judge(SteadyClock::time_point now, bool stopping) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // After closing() the descriptor's number may belong to another connection, so the socket is
    // left alone.
    if (closed_ || !cut_.empty()) return !cut_.empty();
    cut_ = overrun(now, stopping);
    if (!cut_.empty()) ::shutdown(socket_, SHUT_RDWR);
    return !cut_.empty();
}

void ConnectionClock::closing() {
    const std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
}

std::string ConnectionClock::cutReason() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return cut_;
}

std::optional<std::pair<std::string, std::string>> ConnectionClock::requestTitles() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!stream_.requestRead()) return std::nullopt;
    return std::make_pair(stream_.calledAe(), stream_.callingAe());
}

ConnectionWatch::ConnectionWatch() : thread_([this] { run(); }) {}

ConnectionWatch::~ConnectionWatch() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        over_ = true;
        ended_.notify_all();
    }
    // Joined with the mutex released, since run must take it again to leave its wait.
    thread_.join();
}

void ConnectionWatch::watch(const std::shared_ptr<ConnectionClock>& clock) {
    const std::lock_guard<std::mutex> lock(mutex_);
    clocks_.push_back(clock);
}

void ConnectionWatch::stopServing() {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
}

void ConnectionWatch::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!ended_.wait_for(lock, kJudgedEvery, [this] { return over_; })) {
        const auto now = SteadyClock::now();
        for (auto it = clocks_.begin(); it != clocks_.end();) {
            const std::shared_ptr<ConnectionClock> clock = it->lock();
            if (!clock || clock->judge(now, stopping_)) it = clocks_.erase(it);
            else ++it;
        }
    }
}

}  // namespace lorvane::node
