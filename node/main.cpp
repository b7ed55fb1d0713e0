// lorvane-node: a DICOM node that cleans what it receives and passes it on.
#include "delivery_loop.h"
#include "event_log.h"
#include "folder_delivery.h"
#include "forward_delivery.h"
#include "intake.h"
#include "node_options.h"
#include "service_manager.h"
#include "state_folders.h"
#include "storage_scp.h"
#include "tls_layer.h"

#include "clean/folder_access.h"
#include "clean/folder_run.h"

#include <dcmtk/oflog/oflog.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

enum ExitStatus { kStopped = 0, kCannotRun = 1, kUsageError = 2 };

// The listening socket on the settings' address and port (0: any free port, then set).
lorvane::UniqueFd listenOn(node::NodeSettings& settings, std::string& why) {
    lorvane::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(settings.port);
    ::inet_pton(AF_INET, settings.address.c_str(), &address.sin_addr);
    const int reuse = 1;
    socklen_t length = sizeof address;
    if (!socket || ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
        ::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket.get(), 16) != 0 ||
        ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        why = settings.address + ":" + std::to_string(settings.port) + ": " + std::strerror(errno);
        return lorvane::UniqueFd();
    }
    settings.port = ntohs(address.sin_port);
    return socket;
}

// SIGTERM, SIGINT and SIGHUP, blocked in every thread and read from the descriptor returned.
lorvane::UniqueFd stopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, signal);
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return lorvane::UniqueFd(::signalfd(-1, &signals, SFD_CLOEXEC));
}

// Serves one association at a time until a stop signal comes.
void serve(int listening, int stop, node::StorageScp& scp) {
    for (;;) {
        pollfd waits[] = {{listening, POLLIN, 0}, {stop, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0 && errno != EINTR) return;
        if (waits[1].revents != 0) return;
        if (waits[0].revents == 0) continue;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int connection = ::accept4(listening, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (connection < 0) continue;
        char address[INET_ADDRSTRLEN] = "";
        ::inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
        scp.serve(connection, address);  // the toolkit closes the connection
    }
}

// The TLS layers of the sides the settings put on TLS.
struct TlsLayers {
    std::unique_ptr<DcmTLSTransportLayer> receive;
    std::unique_ptr<DcmTLSTransportLayer> forward;
};

// False, having said why, when a side's layer can't be made.
bool makeTlsLayers(const node::NodeSettings& settings, TlsLayers& layers) {
    std::string why;
    if (settings.tls.receive) layers.receive = node::makeReceivingTlsLayer(settings.tls, why);
    if (why.empty() && settings.tls.forward)
        layers.forward = node::makeForwardingTlsLayer(settings.tls, settings.forward->host, why);
    if (why.empty()) return true;
    node::EventLog::say("TLS: " + why);
    return false;
}

// The outputs' outboxes, each emptied by a thread of its own.
class Deliveries {
public:
    Deliveries(const node::NodeSettings& settings, const node::StateFolders& folders, int output,
               DcmTransportLayer* forwardTls, node::EventLog& log)
        : toFolder_(folders.toFolder.get(), output, folders.quarantine.get(), log) {
        if (output >= 0)
            folderLoop_ = std::make_unique<node::DeliveryLoop>([this] { return toFolder_.deliverAll(); },
                                                               settings.longestRetryWait);
        if (!settings.forward) return;
        toForward_ = std::make_unique<node::ForwardDelivery>(folders.toForward.get(), folders.quarantine.get(),
                                                             *settings.forward, settings.aeTitle, forwardTls,
                                                             log);
        forwardLoop_ = std::make_unique<node::DeliveryLoop>([this] { return toForward_->deliverAll(); },
                                                            settings.longestRetryWait);
    }

    bool toFolder() const { return bool(folderLoop_); }
    bool toForward() const { return bool(forwardLoop_); }
    void wake() {
        if (folderLoop_) folderLoop_->wake();
        if (forwardLoop_) forwardLoop_->wake();
    }
    void stop() {
        if (folderLoop_) folderLoop_->stop();
        if (forwardLoop_) forwardLoop_->stop();
    }

private:
    node::FolderDelivery toFolder_;
    std::unique_ptr<node::ForwardDelivery> toForward_;
    std::unique_ptr<node::DeliveryLoop> folderLoop_;
    std::unique_ptr<node::DeliveryLoop> forwardLoop_;
};

// The state folders, the output folder and the audit file, open; false, having said why,
// when one can't be.
bool openFiles(const node::NodeSettings& settings, node::StateFolders& folders, lorvane::UniqueFd& output,
               node::EventLog& log) {
    std::string why;
    if (!node::openStateFolders(settings.stateFolder, folders, why)) {
        node::EventLog::say(why);
        return false;
    }
    if (!settings.outputFolder.empty() && !(output = lorvane::openGivenFolder(settings.outputFolder))) {
        node::EventLog::say(settings.outputFolder + ": " + std::strerror(errno));
        return false;
    }
    const bool audited = settings.auditFile.empty() ? log.open(folders.state.get(), "audit.jsonl")
                                                    : log.open(AT_FDCWD, settings.auditFile);
    if (!audited) node::EventLog::say("audit file: " + std::string(std::strerror(errno)));
    return audited;
}

int run(node::NodeSettings settings) {
    node::StateFolders folders;
    lorvane::UniqueFd output;
    node::EventLog log;
    TlsLayers tls;
    if (!makeTlsLayers(settings, tls) || !openFiles(settings, folders, output, log)) return kCannotRun;
    std::string why;
    const lorvane::UniqueFd stop = stopSignals();
    const lorvane::UniqueFd listening = listenOn(settings, why);
    if (!listening || !stop) {
        node::EventLog::say(why.empty() ? std::string("signals: ") + std::strerror(errno) : why);
        return kCannotRun;
    }

    Deliveries deliveries(settings, folders, output ? output.get() : -1, tls.forward.get(), log);
    node::Intake intake(folders, deliveries.toFolder(), deliveries.toForward(), log, lorvane::defaultWorkerSettings(1));
    intake.onHandedOn = [&] { deliveries.wake(); };
    intake.recover();

    node::StorageScp scp(settings, tls.receive.get(), intake, log, folders.spool.get());
    node::EventLog::say("listening on " + settings.address + ":" + std::to_string(settings.port) + " as " +
                        settings.aeTitle + (tls.receive ? ", TLS only" : ""));
    if (settings.allowedAeTitles.empty()) node::EventLog::say("no calling AE title allowed: every association is refused");
    node::notifyServiceManager("READY=1");
    serve(listening.get(), stop.get(), scp);
    node::notifyServiceManager("STOPPING=1");
    node::EventLog::say("stopping");
    deliveries.stop();
    return kStopped;
}

}  // namespace

int main(int argc, char** argv) {
    // The toolkit's network warnings and errors, not its progress; its reading of the UIDs of
    // a cleaned copy stops early on purpose, and says so.
    OFLog::configure(OFLogger::WARN_LOG_LEVEL);
    OFLog::getLogger("dcmtk.dcmdata").setLogLevel(OFLogger::ERROR_LOG_LEVEL);
    node::NodeSettings settings;
    switch (node::parseCommandLine(argc, argv, settings)) {
        case node::CommandLine::Run: return run(settings);
        case node::CommandLine::Done: return kStopped;
        case node::CommandLine::Wrong: return kUsageError;
    }
    return kUsageError;
}
