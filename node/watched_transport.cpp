/*
 * Puts a clock around the toolkit's network waits and passes accepted sockets to it one by one. A
 * SocketHandover holds a process-wide lock from the moment the socket is in the toolkit's global
 * handle until the layer is asked for a connection. createConnection() then releases the lock and
 * wraps the plain or TLS connection, so that waits, received bytes and closing are reported to the
 * clock.
 */
#include "watched_transport.h"

#include <dcmtk/dcmnet/dul.h>

#include <sys/socket.h>
#include <sys/time.h>

namespace lorvane::node {
namespace {

std::mutex& handoverMutex() {
    static std::mutex mutex;
    return mutex;
}

// The toolkit's connection, each wait for the peer told to the clock.
class WatchedConnection : public DcmTransportConnection {
public:
    // The base class gets no valid socket; the real one is held by inner_ alone.
    WatchedConnection(std::unique_ptr<DcmTransportConnection> inner, std::shared_ptr<ConnectionClock> clock)
        : DcmTransportConnection(DCMNET_INVALID_SOCKET), inner_(std::move(inner)), clock_(std::move(clock)) {}
    ~WatchedConnection() override {
        // The clock is told before the connection goes. It hears this again when close() was
        // called earlier, so closing() must bear being repeated.
        clock_->closing();
        inner_.reset();
    }

    OFCondition serverSideHandshake() override { return inner_->serverSideHandshake(); }
    OFCondition clientSideHandshake() override { return inner_->clientSideHandshake(); }
    OFCondition renegotiate(const char* suite) override { return inner_->renegotiate(suite); }
    ssize_t read(void* buffer, size_t size) override {
        clock_->waiting();
        const ssize_t got = inner_->read(buffer, size);
        // An error or the end of the stream counts as 0 bytes for the clock, while the toolkit
        // gets the result as it was.
        clock_->got(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
        return got;
    }
    ssize_t write(void* buffer, size_t size) override { return inner_->write(buffer, size); }
    void close() override {
        clock_->closing();
        inner_->close();
    }
    void closeTransportConnection() override {
        clock_->closing();
        inner_->closeTransportConnection();
    }
    unsigned long getPeerCertificateLength() override { return inner_->getPeerCertificateLength(); }
    unsigned long getPeerCertificate(void* buffer, unsigned long size) override {
        return inner_->getPeerCertificate(buffer, size);
    }
    OFBool networkDataAvailable(int timeout) override {
        clock_->waiting();
        const OFBool available = inner_->networkDataAvailable(timeout);
        // Ends the wait without any bytes: data may be available, but none has been read yet.
        clock_->got(nullptr, 0);
        return available;
    }
    OFBool isTransparentConnection() override { return inner_->isTransparentConnection(); }
    OFString& dumpConnectionParameters(OFString& text) override { return inner_->dumpConnectionParameters(text); }

private:
    std::unique_ptr<DcmTransportConnection> inner_;
    std::shared_ptr<ConnectionClock> clock_;
};

// The clock, not the socket's own receive timeout, bounds each wait.
void withoutReceiveTimeout(int socket) {
    // A timeout of zero means none at all to the socket.
    const timeval none{};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
}

}  // namespace

// The lock is taken before the handle is set, so a socket still waiting to be picked up is not
// overwritten by another handover.
SocketHandover::SocketHandover(int socket) : lock_(handoverMutex()) { dcmExternalSocketHandle.set(socket); }

SocketHandover::~SocketHandover() {
    // Still locked only if the toolkit never asked for a connection.
    if (lock_.owns_lock()) lock_.unlock();
}

void SocketHandover::taken() {
    taken_ = true;
    // Released here rather than in the destructor, so that the next socket can be handed over
    // while this association runs. The check makes a second call do nothing.
    if (lock_.owns_lock()) lock_.unlock();
}

DcmTransportConnection* WatchedLayer::createConnection(DcmNativeSocketType socket, OFBool secure) {
    handover_.taken();
    std::unique_ptr<DcmTransportConnection> inner(secure && tls_ ? tls_->createConnection(socket, OFTrue)
                                                                 : new DcmTCPConnection(socket));
    if (!inner) return nullptr;  // the toolkit closes the socket
    withoutReceiveTimeout(socket);
    // The toolkit owns the returned connection. The clock is shared, so it lives as long as either
    // side needs it.
    return new WatchedConnection(std::move(inner), clock_);
}

}  // namespace lorvane::node
