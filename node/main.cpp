// lorvane-node: a DICOM node that cleans what it receives and passes it on.
#include "association_server.h"
#include "delivery_loop.h"
#include "event_log.h"
#include "folder_delivery.h"
#include "forward_delivery.h"
#include "intake.h"
#include "node_options.h"
#include "service_manager.h"
#include "node_status.h"
#include "quarantine.h"
#include "state_folders.h"
#include "tls_layer.h"

#include "clean/folder_access.h"
#include "clean/folder_run.h"
#include "texts/node_messages.h"

#include <dcmtk/dcmnet/dul.h>
#include <dcmtk/oflog/consap.h>
#include <dcmtk/oflog/layout.h>
#include <dcmtk/oflog/oflog.h>

#include <arpa/inet.h>
#include <atomic>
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
#include <vector>

namespace lorvane::node {
namespace {

enum ExitStatus { kStopped = 0, kShown = 0, kCannotRun = 1, kUsageError = 2 };

// The listening socket on the settings' address and port (0: any free port, then set).
lorvane::UniqueFd listenOn(NodeSettings& settings, std::string& why) {
    lorvane::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(settings.port);
    ::inet_pton(AF_INET, settings.address.c_str(), &address.sin_addr);
    const int reuse = 1;
    socklen_t length = sizeof address;
    if (!socket || ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
        ::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket.get(), SOMAXCONN) != 0 ||
        ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        why = texts::cantUse(settings.address + ":" + std::to_string(settings.port), std::strerror(errno));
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
    // A peer gone, or a write past a file-size limit: errors to answer, not reasons to die.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    return lorvane::UniqueFd(::signalfd(-1, &signals, SFD_CLOEXEC));
}

// The TLS layers of the sides the settings put on TLS.
struct TlsLayers {
    std::unique_ptr<DcmTLSTransportLayer> receive;
    std::unique_ptr<DcmTLSTransportLayer> forward;
};

// False, having said why, when a side's layer can't be made.
bool makeTlsLayers(const NodeSettings& settings, TlsLayers& layers) {
    std::string why;
    if (settings.tls.receive) layers.receive = makeReceivingTlsLayer(settings.tls, why);
    if (why.empty() && settings.tls.forward)
        layers.forward = makeForwardingTlsLayer(settings.tls, settings.forward->host, why);
    if (why.empty()) return true;
    EventLog::say(texts::cantUse(texts::kTls, why));
    return false;
}

// The outputs' outboxes, each emptied by a thread of its own.
class Deliveries {
public:
    Deliveries(const NodeSettings& settings, const StateFolders& folders, int output,
               Quarantine& quarantine, DcmTransportLayer* forwardTls, EventLog& log) {
        if (output >= 0) {
            toFolder_ = std::make_unique<FolderDelivery>(folders.toFolder.get(), output, folders.state.get(),
                                                               quarantine, log, settings.longestRetryWait);
            folderLoop_ = std::make_unique<DeliveryLoop>([this] { return toFolder_->deliverDue(); });
        }
        for (unsigned lane = 0; settings.forward && lane < settings.forwardAssociations; ++lane) {
            toForward_.push_back(std::make_unique<ForwardDelivery>(
                folders.toForward.get(), folders.state.get(), quarantine, settings, forwardTls, log,
                ForwardDelivery::Lane{lane, forwarded_}));
            ForwardDelivery& delivery = *toForward_.back();
            forwardLoops_.push_back(std::make_unique<DeliveryLoop>([&delivery] { return delivery.deliverDue(); }));
        }
    }

    bool toFolder() const { return bool(folderLoop_); }
    bool toForward() const { return !forwardLoops_.empty(); }
    void wake() {
        if (folderLoop_) folderLoop_->wake();
        for (const auto& loop : forwardLoops_) loop->wake();
    }
    void stop() {
        if (folderLoop_) folderLoop_->stop();
        for (const auto& loop : forwardLoops_) loop->stop();
    }

private:
    std::atomic<std::uint64_t> forwarded_{0};
    std::unique_ptr<FolderDelivery> toFolder_;
    std::vector<std::unique_ptr<ForwardDelivery>> toForward_;
    std::unique_ptr<DeliveryLoop> folderLoop_;
    std::vector<std::unique_ptr<DeliveryLoop>> forwardLoops_;
};

// Each association's worker may take the settings' memory, or the machine's share.
lorvane::WorkerSettings workerSettings(const NodeSettings& settings) {
    lorvane::WorkerSettings worker = lorvane::defaultWorkerSettings(static_cast<int>(settings.maxAssociations));
    if (settings.workerMemory > 0) worker.memoryLimit = settings.workerMemory;
    return worker;
}

// The state folders, the output folder and the audit file, open; false, having said why,
// when one can't be.
bool openFiles(const NodeSettings& settings, StateFolders& folders, lorvane::UniqueFd& output,
               EventLog& log) {
    std::string why;
    if (!openStateFolders(settings.stateFolder, folders, why)) {
        EventLog::say(why);
        return false;
    }
    if (!settings.outputFolder.empty() && !(output = madeFolder(settings.outputFolder))) {
        EventLog::say(texts::cantUse(settings.outputFolder, std::strerror(errno)));
        return false;
    }
    const bool audited = settings.auditFile.empty() ? log.open(folders.state.get(), "audit.jsonl")
                                                    : log.open(AT_FDCWD, settings.auditFile);
    if (!audited) EventLog::say(texts::cantUse(texts::kAuditFile, std::strerror(errno)));
    return audited;
}

int run(NodeSettings settings) {
    StateFolders folders;
    lorvane::UniqueFd output;
    EventLog log;
    TlsLayers tls;
    if (!makeTlsLayers(settings, tls) || !openFiles(settings, folders, output, log)) return kCannotRun;
    std::string why;
    const lorvane::UniqueFd stop = stopSignals();
    const lorvane::UniqueFd listening = listenOn(settings, why);
    if (!listening || !stop) {
        EventLog::say(why.empty() ? texts::cantUse(texts::kSignals, std::strerror(errno)) : why);
        return kCannotRun;
    }

    Quarantine quarantine(folders.quarantine.get(), log);
    Deliveries deliveries(settings, folders, output ? output.get() : -1, quarantine, tls.forward.get(), log);
    const IntakeShared intake{folders,    deliveries.toFolder(),    deliveries.toForward(), quarantine,
                                    log,        workerSettings(settings), [&] { deliveries.wake(); }};
    Intake::recover(intake);

    AssociationServer server(settings, tls.receive.get(), intake, log);
    EventLog::say(texts::listening(settings.address, settings.port, settings.aeTitle, tls.receive != nullptr));
    if (settings.allowedAeTitles.empty()) EventLog::say(texts::kNoAeTitleAllowed);
    notifyServiceManager("READY=1");
    server.serve(listening.get(), stop.get());
    notifyServiceManager("STOPPING=1");
    EventLog::say(texts::kStopping);
    deliveries.stop();
    return kStopped;
}

// The toolkit's errors, not its progress nor its warnings of what the node's own lines tell;
// each line with its time first, as the node's own.
void logToolkitErrors() {
    OFunique_ptr<dcmtk::log4cplus::Layout> layout(
        new dcmtk::log4cplus::PatternLayout(texts::kToolkitLogLayout));
    dcmtk::log4cplus::SharedAppenderPtr console(new dcmtk::log4cplus::ConsoleAppender(OFTrue, OFTrue));
    console->setLayout(OFmove(layout));
    dcmtk::log4cplus::Logger root = dcmtk::log4cplus::Logger::getRoot();
    root.removeAllAppenders();
    root.addAppender(console);
    root.setLogLevel(dcmtk::log4cplus::ERROR_LOG_LEVEL);
}

int status(const NodeSettings& settings) {
    std::string why;
    if (printStatus(settings.stateFolder, why)) return kShown;
    EventLog::say(why);
    return kCannotRun;
}

int programMain(int argc, char** argv) {
    logToolkitErrors();
    // A connection's address is never looked up: the toolkit would wait on a name server.
    dcmDisableGethostbyaddr.set(OFTrue);
    NodeSettings settings;
    switch (parseCommandLine(argc, argv, settings)) {
        case CommandLine::Run: return run(settings);
        case CommandLine::Status: return status(settings);
        case CommandLine::Done: return kStopped;
        case CommandLine::Wrong: return kUsageError;
    }
    return kUsageError;
}

}  // namespace
}  // namespace lorvane::node

int main(int argc, char** argv) { return lorvane::node::programMain(argc, argv); }
