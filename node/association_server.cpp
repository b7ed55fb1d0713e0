/*
 * Accepts connections on the thread that calls serve and gives each one it takes on a thread of
 * its own. A connection passes the address list, then the limits, and then run, which sets up its
 * clock, transport layer and association and lets the toolkit serve it. The list of running
 * threads has no lock, as only the serving thread and the destructor touch it; a connection's
 * thread reports back through its atomic done flag. Each socket is closed by refuse, or by run
 * unless the toolkit took it over.
 */
#include "association_server.h"

#include "receiving_association.h"
#include "watched_transport.h"

#include "texts/node_messages.h"

#include <dcmtk/dcmnet/assoc.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lorvane::node {
namespace {

// The toolkit's own bound on the association request, past the node's: the node's says why.
constexpr int kToolkitGrace = 5;

// An A-ASSOCIATE-RJ PDU: rejected permanent, by the service user, no reason given.
constexpr unsigned char kRejection[] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x01, 0x01, 0x01};

bool allowed(const NodeSettings& settings, const std::string& address) {
    const auto& addresses = settings.allowedAddresses;
    // An empty list admits every address; otherwise the text must match exactly.
    return addresses.empty() || std::find(addresses.begin(), addresses.end(), address) != addresses.end();
}

}  // namespace

AssociationServer::AssociationServer(const NodeSettings& settings, DcmTransportLayer* tls, const IntakeShared& intake,
                                     EventLog& log)
    : settings_(settings), tls_(tls), intake_(intake), log_(log) {}

AssociationServer::~AssociationServer() { joinAll(); }

void AssociationServer::serve(int listening, int stop) {
    for (;;) {
        pollfd waits[] = {{listening, POLLIN, 0}, {stop, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0 && errno != EINTR) break;
        // Looked at before the listening socket, so nothing more is accepted once stop is
        // readable.
        if (waits[1].revents != 0) break;
        if (waits[0].revents == 0) continue;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int socket = ::accept4(listening, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (socket < 0) continue;
        char address[INET_ADDRSTRLEN] = "";
        ::inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
        accepted(socket, address);
    }
    // Must precede the joins: it has idle connections cut, which the joins would otherwise wait
    // for until a time limit ends them.
    watch_.stopServing();
    joinAll();
}

void AssociationServer::accepted(int socket, const std::string& address) {
    if (!allowed(settings_, address)) return refuse(socket, address, texts::kAddressNotAllowed, true);
    reap();
    const auto count = [this](bool overLimit) {
        return std::count_if(running_.begin(), running_.end(),
                             [&](const std::unique_ptr<Running>& running) { return running->overLimit == overLimit; });
    };
    // With a maximum of 10, ten are served, ten more are read only to be refused, and the next is
    // closed at once.
    const bool overLimit = static_cast<unsigned>(count(false)) >= settings_.maxAssociations;
    // Those refused as over the limit are bounded too: each read no longer than its request.
    if (overLimit && static_cast<unsigned>(count(true)) >= settings_.maxAssociations)
        return refuse(socket, address, texts::kConnectionsFull, false);
    auto running = std::make_unique<Running>();
    running->overLimit = overLimit;
    // Refers to the heap object, which stays put when its pointer moves into the list and is
    // erased only after the join.
    Running& started = *running;
    running_.push_back(std::move(running));
    started.thread = std::thread([this, socket, address, overLimit, &started] {
        run(socket, Peer{address, {}, {}}, overLimit);
        started.done = true;
    });
}

// Before anything is read: an A-ASSOCIATE-RJ (not over TLS, which never began) when rejected,
// and the connection closed.
void AssociationServer::refuse(int socket, const std::string& address, const std::string& reason, bool rejected) {
    // Sent without waiting and without SIGPIPE, so a peer can't hold up the accept loop or end the
    // process.
    if (rejected && !settings_.tls.receive) {
        (void)::send(socket, kRejection, sizeof kRejection, MSG_NOSIGNAL | MSG_DONTWAIT);
        ::shutdown(socket, SHUT_WR);
    }
    ::close(socket);
    const Peer peer{address, {}, {}};
    Record record(Event::Refused, &peer);
    record.reason = reason;
    log_.record(record);
}

void AssociationServer::run(int socket, Peer peer, bool overLimit) {
    // The watch keeps only a weak reference, so the clock's life is tied to this connection.
    const auto clock = std::make_shared<ConnectionClock>(socket, settings_.limits);
    watch_.watch(clock);
    T_ASC_Network* network = nullptr;
    {
        SocketHandover handover(socket);
        WatchedLayer layer(tls_, clock, handover);
        ReceivingAssociation association(settings_, peer, *clock, intake_, log_);
        const int requestSeconds = static_cast<int>(settings_.limits.request.count());
        if (ASC_initializeNetwork(NET_ACCEPTOR, 0, requestSeconds + kToolkitGrace, &network).good() &&
            ASC_setTransportLayer(network, &layer, OFFalse).good())
            association.serve(network, overLimit);
        // Closing a socket the toolkit took could close a descriptor since reused by another
        // thread.
        if (!handover.wasTaken()) ::close(socket);
    }
    if (network) ASC_dropNetwork(&network);
}

void AssociationServer::reap() {
    for (auto it = running_.begin(); it != running_.end();) {
        if (!(*it)->done) {
            ++it;
            continue;
        }
        (*it)->thread.join();
        it = running_.erase(it);
    }
}

void AssociationServer::joinAll() {
    for (const std::unique_ptr<Running>& running : running_)
        if (running->thread.joinable()) running->thread.join();
    running_.clear();
}

}  // namespace lorvane::node
