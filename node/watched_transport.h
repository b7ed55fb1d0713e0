// How the toolkit gets a connection the node accepted itself, and reads it under the node's
// time limits.
//
// The toolkit takes an accepted socket only through one global (dcmExternalSocketHandle),
// read where an acceptor's network is made and again where its association request is
// received: a SocketHandover holds that global for one thread from the moment it is set
// until the toolkit has made its connection of the socket, which takes no time (no name is
// looked up). The connection the toolkit then reads through is a WatchedConnection: the
// toolkit's own (TCP, or TLS from the node's TLS layer) told to the connection's clock.
#pragma once

#include "connection_watch.h"

#include <dcmtk/dcmnet/dcmlayer.h>
#include <dcmtk/dcmnet/dcmtrans.h>

#include <memory>
#include <mutex>

namespace lorvane::node {

class SocketHandover {
public:
    // Waits for the global, then sets it to socket.
    explicit SocketHandover(int socket);
    ~SocketHandover();  // lets the global go, if the toolkit never took the socket
    SocketHandover(const SocketHandover&) = delete;
    SocketHandover& operator=(const SocketHandover&) = delete;

    // The toolkit has the socket (and will close it): the global is free again.
    void taken();
    bool wasTaken() const { return taken_; }

private:
    std::unique_lock<std::mutex> lock_;
    bool taken_ = false;
};

class WatchedLayer : public DcmTransportLayer {
public:
    // tls: the node's TLS layer, when associations come over TLS; else null.
    WatchedLayer(DcmTransportLayer* tls, std::shared_ptr<ConnectionClock> clock, SocketHandover& handover)
        : tls_(tls), clock_(std::move(clock)), handover_(handover) {}

    DcmTransportConnection* createConnection(DcmNativeSocketType socket, OFBool secure) override;

private:
    DcmTransportLayer* tls_;
    std::shared_ptr<ConnectionClock> clock_;
    SocketHandover& handover_;
};

}  // namespace lorvane::node
