/*
 * Programs are run here as child processes, with limits on the waits for them. NodeUnderTest
 * starts the node on a port the system picks and learns it from the log, which the constructor
 * polls through waitUntil(). Log and audit are read afresh from the folder at each call, so they
 * show what the node has written so far. runTool() runs a program to its end and returns its exit
 * code and output.
 */
#include "node_under_test.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <csignal>
#include <thread>

namespace fixtures {

bool waitUntil(const std::function<bool()>& done, std::chrono::seconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // Two limits hold: 120 s allows 6000 rounds of 20 ms, and the clock ends the wait sooner when
    // done() itself is slow.
    for (int round = 0; round < bound.count() * 50; ++round) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Asked once more, so that a condition met during the last sleep still counts.
    return done();
}

bool everyLineTimed(const QString& log) {
    const QRegularExpression timed("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z lorvane-node: ");
    const QStringList lines = log.split('\n', Qt::SkipEmptyParts);
    // all_of() holds for an empty list, so an empty log is ruled out first.
    return !lines.isEmpty() &&
           std::all_of(lines.begin(), lines.end(), [&](const QString& line) { return timed.match(line).hasMatch(); });
}

QStringList callingNode(const QString& callingAe) { return {"-aet", callingAe, "-aec", kNodeAeTitle}; }

ToolRun runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    ToolRun run;
    if (!process.waitForFinished(static_cast<int>(std::chrono::milliseconds(kPatience).count()))) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromLocal8Bit(process.readAll());
    return run;
}

// The log is appended to, so its size before the start marks where this node's part begins; it is
// 0 when there is no file yet.
NodeUnderTest::NodeUnderTest(const QString& folder, const QStringList& arguments, const std::function<void()>& inChild)
    : folder_(folder), logPath_(folder + "/node.log"), logStart_(QFileInfo(logPath_).size()) {
    if (inChild) process_.setChildProcessModifier(inChild);
    process_.setStandardErrorFile(logPath_, QIODevice::Append);
    process_.setStandardOutputFile(QProcess::nullDevice());
    process_.start(LORVANE_NODE_PATH, QStringList{"--port", "0", "--state", folder + "/state"} + arguments);
    const QRegularExpression listening("listening on 127\\.0\\.0\\.1:(\\d+)");
    waitUntil([&] {
        if (const auto match = listening.match(log()); match.hasMatch()) port_ = match.captured(1).toUShort();
        // waitForFinished(0) lets QProcess notice an early end without an event loop, and so ends
        // the wait.
        return port_ != 0 || process_.waitForFinished(0);
    });
}

NodeUnderTest::~NodeUnderTest() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(60000)) kill();
}

int NodeUnderTest::exitCode() const {
    // A node ended by a signal gives -1 too, as one still running does.
    return process_.state() == QProcess::NotRunning && process_.exitStatus() == QProcess::NormalExit
               ? process_.exitCode()
               : -1;
}

int NodeUnderTest::stop() {
    process_.terminate();
    process_.waitForFinished(static_cast<int>(std::chrono::milliseconds(kPatience).count()));
    return exitCode();
}

QString NodeUnderTest::log() const {
    QFile file(logPath_);
    return file.open(QIODevice::ReadOnly) && file.seek(logStart_) ? QString::fromUtf8(file.readAll()) : QString();
}

std::vector<QJsonObject> NodeUnderTest::audit() const {
    QFile file(folder_ + "/state/audit.jsonl");
    std::vector<QJsonObject> records;
    if (!file.open(QIODevice::ReadOnly)) return records;
    // The newline after the last record leaves an empty piece, which is skipped.
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty()) records.push_back(QJsonDocument::fromJson(line).object());
    return records;
}

// Call this while the node runs: pid() is 0 otherwise, which ::kill() takes as the caller's own
// process group.
void NodeUnderTest::kill() {
    ::kill(pid(), SIGKILL);
    process_.waitForFinished(60000);
}

}  // namespace fixtures
