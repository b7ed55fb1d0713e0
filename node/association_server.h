// The receiving side: connections taken from the listening socket, the address allow list
// applied before anything is read, each association served by a thread of its own with a
// worker of its own, up to the settings' number at once. Beyond it, associations are refused
// as the standard says (transient, local limit exceeded).
#pragma once

#include "connection_watch.h"
#include "event_log.h"
#include "intake.h"
#include "node_settings.h"

#include <atomic>
#include <list>
#include <memory>
#include <string>
#include <thread>

class DcmTransportLayer;

namespace lorvane::node {

class AssociationServer {
public:
    // Over tls, unless it is null.
    AssociationServer(const NodeSettings& settings, DcmTransportLayer* tls, const IntakeShared& intake, EventLog& log);
    ~AssociationServer();
    AssociationServer(const AssociationServer&) = delete;
    AssociationServer& operator=(const AssociationServer&) = delete;

    // Serves the connections of listening until stop is readable; then cuts the associations
    // waiting between messages, and waits for those in the middle of one.
    void serve(int listening, int stop);

private:
    struct Running {
        std::thread thread;
        std::atomic<bool> done{false};
        bool overLimit = false;
    };

    void accepted(int socket, const std::string& address);
    void refuse(int socket, const std::string& address, const std::string& reason, bool rejected);
    void run(int socket, Peer peer, bool overLimit);
    void reap();
    void joinAll();

    const NodeSettings& settings_;
    DcmTransportLayer* tls_;
    const IntakeShared& intake_;
    EventLog& log_;
    ConnectionWatch watch_;
    std::list<std::unique_ptr<Running>> running_;
};

}  // namespace lorvane::node
