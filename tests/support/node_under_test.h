// lorvane-node and the toolkit's programs as a test runs them: each bounded in time.
#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <sys/types.h>
#include <vector>

namespace fixtures {

constexpr std::chrono::seconds kPatience{120};  // for any one thing the node does by itself

// The node's AE title, as its tests start it; the AE title options of a toolkit client that
// calls it as callingAe.
constexpr char kNodeAeTitle[] = "LORVANE";
QStringList callingNode(const QString& callingAe);

// Calls done until it holds, every 20 ms, for bound at most.
bool waitUntil(const std::function<bool()>& done, std::chrono::seconds bound = kPatience);

struct ToolRun {
    int exitCode = -1;  // -1: killed, or still running after kPatience
    QString output;
};

// One of the toolkit's programs (or lorvane-clean), its output and errors together.
ToolRun runTool(const QString& program, const QStringList& arguments);

// Whether every line of a node's log starts with its UTC time and the program's name: none
// forged, none left bare.
bool everyLineTimed(const QString& log);

// lorvane-node on a free port, its standard error in a file.
class NodeUnderTest {
public:
    // inChild runs in the node's process before it starts (to set a resource limit, say).
    NodeUnderTest(const QString& folder, const QStringList& arguments, const std::function<void()>& inChild = {});
    ~NodeUnderTest();
    NodeUnderTest(const NodeUnderTest&) = delete;
    NodeUnderTest& operator=(const NodeUnderTest&) = delete;

    // 0 when the node did not start listening: it ended, or is still starting after kPatience.
    std::uint16_t port() const { return port_; }
    pid_t pid() const { return static_cast<pid_t>(process_.processId()); }
    // Its exit status once it ended by itself; -1 while it runs.
    int exitCode() const;
    // Asks it to stop (SIGTERM) and waits for it to end, kPatience at most; then as exitCode().
    int stop();
    // What this node wrote on its standard error (earlier ones of the folder wrote before).
    QString log() const;
    // Its audit file's records (STATE/audit.jsonl), of this node and earlier ones of the folder.
    std::vector<QJsonObject> audit() const;
    void kill();

private:
    QString folder_;
    QString logPath_;
    qint64 logStart_;
    QProcess process_;
    std::uint16_t port_ = 0;
};

}  // namespace fixtures
