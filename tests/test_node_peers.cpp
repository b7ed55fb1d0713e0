// lorvane-node against peers that stall, dribble, or ask for what they may not have, on
// 127.0.0.1: each is held to its own association's limits while the others are served, and
// every step is in the log and the audit with the peer that took it.
#include "support/node_instances.h"
#include "support/node_under_test.h"
#include "support/raw_peer.h"
#include "support/run_outputs.h"
#include "support/worker_processes.h"

#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;
using fixtures::callingNode;
using fixtures::kNodeAeTitle;
using fixtures::NodeUnderTest;
using fixtures::RawPeer;
using fixtures::runTool;
using fixtures::waitUntil;

// Each kind gets further than the one before: connected only, half a request sent, associated and
// quiet, associated and sending very slowly. The first two meet the limit on the request, the
// third the one on silence, the fourth the one on speed.
enum class Stall { Silent, HalfRequest, SilentAssociation, Dribbling };

// A peer that keeps its connection open and does no more than its kind says; a dribbling one
// sends a command PDU that claims far more than ever comes, a byte each pause.
class StallingPeer {
public:
    // For the two kinds that associate, this blocks until the node has answered, so associated()
    // is settled on return. The pause matters to the dribbling kind alone.
    StallingPeer(std::uint16_t port, Stall kind, std::chrono::milliseconds pause = 100ms) : peer_(port) {
        const std::string request = fixtures::associateRequest(kNodeAeTitle, "STALLER");
        // The PDU's header promises the full length, so the node is left waiting for the other
        // half.
        if (kind == Stall::HalfRequest) peer_.send(request.substr(0, request.size() / 2));
        // The first byte of a PDU is its type. Taking it with substr gives an empty string when no
        // answer came, which compares unequal, where indexing would need a check first.
        if (kind == Stall::SilentAssociation || kind == Stall::Dribbling)
            associated_ = peer_.send(request) && peer_.readPdu().substr(0, 1) == std::string(1, fixtures::kAssociateAccept);
        // Started last, once the answer has been read, so the thread's bytes can't mix with the
        // association request.
        if (kind == Stall::Dribbling) dribbler_ = std::thread([this, pause] { dribble(pause); });
    }
    // The thread uses peer_ and stopping_, so it has to end before the members do, and destroying
    // a std::thread that is still joinable would end the process. It sees the flag after one pause
    // at most, unless a send holds it.
    ~StallingPeer() {
        stopping_ = true;
        if (dribbler_.joinable()) dribbler_.join();
    }

    RawPeer& peer() { return peer_; }
    bool associated() const { return associated_; }

private:
    void dribble(std::chrono::milliseconds pause) {
        // The claimed length is far out of reach: 60000 bytes at one each 100 ms take 100 minutes,
        // and at one each millisecond still a minute or more. The control byte 0x01 marks a
        // command with more fragments to follow.
        const std::string pdu = fixtures::dataPdu(1, 0x01, std::string(60000, '\0'));
        // Ends on the destructor's flag or on a failed send, which is how the thread leaves once
        // the node has closed the connection.
        for (std::size_t at = 0; at < pdu.size() && !stopping_ && peer_.send(pdu.substr(at, 1)); ++at)
            std::this_thread::sleep_for(pause);
    }

    RawPeer peer_;
    bool associated_ = false;
    // Atomic because the destructor sets it on one thread while the dribbler reads it on another.
    std::atomic<bool> stopping_{false};
    std::thread dribbler_;
};

// The first record of the audit with this event whose key has value.
QJsonObject recordOf(const NodeUnderTest& node, const QString& event, const QString& key = {}, const QString& value = {}) {
    // Asks for the audit anew at each call, so it can be polled inside waitUntil. Without a key,
    // the first record of the event will do.
    for (const QJsonObject& record : node.audit())
        if (record.value("event").toString() == event && (key.isEmpty() || record.value(key).toString() == value))
            return record;
    // An empty object stands for "no such record", which callers test with isEmpty.
    return {};
}

// Low enough to be reached within a test, and set so that the two dribbling rows fall on either
// side of 100 bytes a second.
QStringList shortLimits() {
    return {"--request-time-limit", "2", "--silence-limit", "2", "--slowest-rate", "100"};
}

}  // namespace

class NodePeersTest : public QObject {
    Q_OBJECT

private slots:
    void sendersAreServedWhileOthersStall();
    void stallingPeersAreCutOff_data();
    void stallingPeersAreCutOff();
    void associationsBeyondTheLimitAreRefusedForNow();
    void oneSendersCleanHoldsUpNoOther();
    void requestsAreHeldToTheSettings_data();
    void requestsAreHeldToTheSettings();
    void everyStepIsLoggedAndAudited();
    void stopWaitsForNoIdleAssociation();
};

// Stallers of every kind at once take no time from the senders that come after them.
void NodePeersTest::sendersAreServedWhileOthersStall() {
    QTemporaryDir dir;
    // The short limits are left out on purpose of the last check: no staller may be cut off before
    // the senders are done. STALLER has to be allowed, or its associations would be refused
    // instead of stalling.
    NodeUnderTest node(dir.path(), {"--allow-ae", "STORESCU", "--allow-ae", "ECHOSCU", "--allow-ae", "STALLER",
                                    "--output-folder", dir.path() + "/out"});
    QVERIFY2(node.port() != 0, qPrintable(node.log()));
    std::vector<std::unique_ptr<StallingPeer>> stallers;
    // The order fixes the indexes used next: 2 and 3 are the kinds that associate. They are held
    // by pointer because a StallingPeer can't be moved, having an atomic member and a thread that
    // holds its address.
    for (const Stall kind : {Stall::Silent, Stall::HalfRequest, Stall::SilentAssociation, Stall::Dribbling})
        stallers.push_back(std::make_unique<StallingPeer>(node.port(), kind));
    // Without an accepted association these two would stall no more than a silent connection does,
    // and the test would cover less than it seems to.
    QVERIFY(stallers[2]->associated() && stallers[3]->associated());

    const QStringList files = fixtures::realFiles().mid(0, 4);
    fixtures::storeAll(node.port(), files);
    const auto echo = runTool("echoscu", callingNode("ECHOSCU") + QStringList{"127.0.0.1", QString::number(node.port())});
    QVERIFY2(echo.exitCode == 0, qPrintable(echo.output + node.log()));
    // Waits on the output folder, as the files may appear there after their senders were answered.
    QVERIFY2(waitUntil([&] { return fixtures::instancesIn(dir.path() + "/out").size() == std::size_t(files.size()); }),
             qPrintable(node.log()));
    // Served while every staller still holds its connection.
    for (const auto& staller : stallers) QVERIFY2(staller->peer().stillOpen(), qPrintable(node.log()));
}

void NodePeersTest::stallingPeersAreCutOff_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("pauseMilliseconds");
    QTest::addColumn<QString>("reason");  // empty: not cut off

    QTest::newRow("silent connection") << int(Stall::Silent) << 0 << "no association request within 2 s";
    QTest::newRow("half an association request") << int(Stall::HalfRequest) << 0 << "no association request within 2 s";
    // The same silence has another limit once associated: the time for a request no longer
    // applies, the silence limit does.
    QTest::newRow("silent association") << int(Stall::SilentAssociation) << 0 << "silent for 2 s";
    // Ten bytes a second, below the limit of 100. Bytes keep coming, so the silence limit alone
    // would never end this one.
    QTest::newRow("a byte each 100 ms") << int(Stall::Dribbling) << 100 << "sent fewer than 100 bytes a second";
    // Up to 1000 bytes a second, above the limit. This row shows that a slow peer is left alone as
    // long as it is not too slow.
    QTest::newRow("a byte each millisecond") << int(Stall::Dribbling) << 1 << QString();
}

void NodePeersTest::stallingPeersAreCutOff() {
    QFETCH(int, kind);
    QFETCH(int, pauseMilliseconds);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    NodeUnderTest node(dir.path(), QStringList{"--allow-ae", "STALLER", "--output-folder", dir.path()} + shortLimits());
    QVERIFY2(node.port() != 0, qPrintable(node.log()));

    StallingPeer staller(node.port(), Stall(kind), std::chrono::milliseconds(pauseMilliseconds));
    // The dribbled PDU lasts a minute or more at this pause, so it can't run out within the six
    // seconds and turn into silence.
    if (reason.isEmpty()) {
        // Three times the silence limit at more than the slowest rate: still served.
        QVERIFY2(!staller.peer().closedWithin(6s), qPrintable(node.log()));
        return;
    }
    // Thirty seconds is only an upper bound for a busy machine. Which limit struck is read from
    // the logged reason, not from the time taken.
    QVERIFY2(staller.peer().closedWithin(30s), qPrintable(node.log()));
    QVERIFY2(waitUntil([&] { return node.log().contains("ended: cut off: " + reason); }), qPrintable(node.log()));
    QVERIFY2(fixtures::everyLineTimed(node.log()), qPrintable(node.log()));
    // The audit line follows the log's.
    QVERIFY(waitUntil([&] { return !recordOf(node, "ended", "outcome", "cut off: " + reason).isEmpty(); }));
}

void NodePeersTest::associationsBeyondTheLimitAreRefusedForNow() {
    QTemporaryDir dir;
    NodeUnderTest node(dir.path(), {"--allow-ae", "ECHOSCU", "--allow-ae", "STALLER", "--output-folder", dir.path(),
                                    "--max-associations", "2"});
    QVERIFY2(node.port() != 0, qPrintable(node.log()));
    // Each call is a new association of its own, so it can be repeated until the node has room.
    const auto echo = [&] {
        return runTool("echoscu", callingNode("ECHOSCU") + QStringList{"127.0.0.1", QString::number(node.port())});
    };
    // Held by pointer so that it can be ended early, while the second stays associated to the end
    // of the test.
    auto first = std::make_unique<StallingPeer>(node.port(), Stall::SilentAssociation);
    const StallingPeer second(node.port(), Stall::SilentAssociation);
    // Both places have to be taken before the echo, or its refusal would not be due to the limit.
    QVERIFY(first->associated() && second.associated());

    const fixtures::ToolRun refused = echo();
    QVERIFY(refused.exitCode != 0);
    // "Transient" tells the sender that it may try again later; a permanent refusal would tell it
    // to give up.
    QVERIFY2(refused.output.contains("Rejected Transient") && refused.output.contains("Local Limit Exceeded"),
             qPrintable(refused.output));
    first.reset();  // one association ends: the next sender gets its place
    // Repeated because the node may notice the closed connection some time after reset has
    // returned. The second association still holds its place, so exactly one is free.
    QVERIFY2(waitUntil([&] { return echo().exitCode == 0; }), qPrintable(node.log()));
}

// Its own association, its own worker: a clean held still holds up no other sender.
void NodePeersTest::oneSendersCleanHoldsUpNoOther() {
    QTemporaryDir dir;
    const QString output = dir.path() + "/out", sent = dir.path() + "/sent";
    QVERIFY(QDir().mkpath(sent));
    NodeUnderTest node(dir.path(), {"--allow-ae", "STORESCU", "--output-folder", output});
    QVERIFY2(node.port() != 0, qPrintable(node.log()));
    fixtures::writeInstance(sent + "/held.dcm", "1.2.826.0.1.3680043.9.7777.10.1");
    fixtures::writeInstance(sent + "/free.dcm", "1.2.826.0.1.3680043.9.7777.10.2");

    QProcess held;
    // Started without waiting, since this sender can't finish while its worker is frozen.
    held.start("storescu", callingNode("STORESCU") + QStringList{"127.0.0.1", QString::number(node.port()), sent + "/held.dcm"});
    // Taken before the other sender starts, so the worker found is the one cleaning held.dcm and
    // not the one for free.dcm.
    const pid_t worker = fixtures::freezeFirstWorkerOf(node.pid());
    QVERIFY(worker > 0);
    fixtures::storeAll(node.port(), {sent + "/free.dcm"});
    QVERIFY(QFile::exists(fixtures::placeOf(output, fixtures::uidsOf(sent + "/free.dcm"))) ||
            waitUntil([&] { return QFile::exists(fixtures::placeOf(output, fixtures::uidsOf(sent + "/free.dcm"))); }));
    // With a timeout of 0 this asks whether the process has ended, without waiting. It shows that
    // the free instance got through during the hold, not after it.
    QVERIFY(!held.waitForFinished(0));  // still waiting for its answer

    ::kill(worker, SIGCONT);
    QVERIFY(held.waitForFinished(60000));
    // The freeze cost the first sender time and nothing else: its instance is acknowledged and, as
    // checked next, written.
    QCOMPARE(held.exitCode(), 0);
    QVERIFY(waitUntil([&] { return QFile::exists(fixtures::placeOf(output, fixtures::uidsOf(sent + "/held.dcm"))); }));
}

void NodePeersTest::requestsAreHeldToTheSettings_data() {
    QTest::addColumn<QByteArray>("calledAe");
    QTest::addColumn<QByteArray>("callingAe");
    QTest::addColumn<int>("reason");  // the A-ASSOCIATE-RJ's reason; 0: accepted
    QTest::addColumn<QString>("logged");

    QTest::newRow("allowed") << QByteArray("LORVANE") << QByteArray("SCANNER") << 0
                             << "accepted an association from SCANNER at 127.0.0.1 to LORVANE";
    QTest::newRow("called AE title of another node")
        << QByteArray("PACS") << QByteArray("SCANNER") << 7
        << "refused an association from SCANNER at 127.0.0.1 to PACS (called AE title not recognized)";
    // The length 9 is given because the literal contains a NUL: without it the title would end at
    // "SCANNER", which is allowed. The node has to judge the whole title, not the part before the
    // NUL.
    QTest::newRow("calling AE title with a NUL after the one allowed")
        << QByteArray("LORVANE") << QByteArray("SCANNER\0X", 9) << 3
        << "refused an association from SCANNER\\x00X at 127.0.0.1 to LORVANE (calling AE title not recognized)";
    // The newline and the escape character are expected as the visible text \x0A and \x1B, so the
    // title can neither start a log line of its own nor act on a terminal.
    QTest::newRow("calling AE title that would forge a line and clear a screen")
        << QByteArray("LORVANE") << QByteArray("X\nnode:\x1b[2J") << 3
        << "refused an association from X\\x0Anode:\\x1B[2J at 127.0.0.1";
}

void NodePeersTest::requestsAreHeldToTheSettings() {
    QFETCH(QByteArray, calledAe);
    QFETCH(QByteArray, callingAe);
    QFETCH(int, reason);
    QFETCH(QString, logged);
    QTemporaryDir dir;
    NodeUnderTest node(dir.path(), {"--allow-ae", "SCANNER", "--output-folder", dir.path()});
    QVERIFY2(node.port() != 0, qPrintable(node.log()));

    RawPeer peer(node.port());
    // toStdString keeps an embedded NUL, so the title goes out at its full length.
    QVERIFY(peer.send(fixtures::associateRequest(calledAe.toStdString(), callingAe.toStdString())));
    const std::string answer = peer.readPdu();
    QVERIFY(!answer.empty());
    QCOMPARE(int(answer[0]), reason == 0 ? int(fixtures::kAssociateAccept) : int(fixtures::kAssociateReject));
    // In an A-ASSOCIATE-RJ the type, a reserved byte and four bytes of length are followed by
    // another reserved byte, the result and the source, which puts the reason at index 9.
    if (reason != 0) QCOMPARE(int(answer[9]), reason);
    QVERIFY2(waitUntil([&] { return node.log().contains(logged); }), qPrintable(node.log()));
    QVERIFY2(fixtures::everyLineTimed(node.log()), qPrintable(node.log()));
    // Cuts the title out of the expected log text, between "from " and " at ". For the NUL row
    // that is "SCANNER\x00X", so the audit is held to the same escaped spelling as the log.
    const QString calling = logged.section("from ", 1).section(" at ", 0, 0);
    QVERIFY(waitUntil([&] { return !recordOf(node, reason == 0 ? "associated" : "refused", "calling_ae", calling).isEmpty(); }));
}

void NodePeersTest::everyStepIsLoggedAndAudited() {
    QTemporaryDir dir;
    NodeUnderTest node(dir.path(), {"--allow-ae", "STORESCU", "--allow-ae", "ECHOSCU", "--output-folder", dir.path() + "/out",
                                    "--allow-address", "127.0.0.1"});
    QVERIFY2(node.port() != 0, qPrintable(node.log()));
    const auto echo = runTool("echoscu", callingNode("ECHOSCU") + QStringList{"127.0.0.1", QString::number(node.port())});
    QVERIFY(echo.exitCode == 0);
    const QString file = fixtures::realFiles().front();
    fixtures::storeAll(node.port(), {file});

    // Each line is awaited by itself, because the tools can return before the node has logged
    // their last step.
    for (const QString& line :
         {QString("echo from ECHOSCU at 127.0.0.1 to LORVANE"),
          QString("association from ECHOSCU at 127.0.0.1 to LORVANE ended: released"),
          "received " + QString::fromStdString(fixtures::uidsOf(file).instance) + " from STORESCU at 127.0.0.1 to LORVANE: accepted"})
        QVERIFY2(waitUntil([&] { return node.log().contains(line); }), qPrintable(line + "\n" + node.log()));
    // A PDU larger than the node takes: the toolkit's words, over several lines, in one.
    RawPeer peer(node.port());
    // The association has to be accepted first, so that the large PDU sent next belongs to an open
    // one.
    QVERIFY(peer.send(fixtures::associateRequest(kNodeAeTitle, "STORESCU")) && !peer.readPdu().empty());
    // 1 << 17 is 131072 bytes, sent as one fragment. The control byte 0x03 marks it as the last
    // fragment of a command.
    QVERIFY(peer.send(fixtures::dataPdu(1, 0x03, std::string(1 << 17, '\0'))));
    QVERIFY(peer.closedWithin(30s));
    // Exactly one: the echo and the store before it ended in a release, so neither may be logged
    // as aborted.
    QVERIFY(waitUntil([&] { return node.log().count("ended: aborted") == 1; }));
    QVERIFY2(fixtures::everyLineTimed(node.log()), qPrintable(node.log()));

    const QJsonObject received = recordOf(node, "received");
    QCOMPARE(received.value("instance").toString(), QString::fromStdString(fixtures::uidsOf(file).instance));
    QCOMPARE(received.value("study").toString(), QString::fromStdString(fixtures::uidsOf(file).study));
    QVERIFY(!received.value("sop_class").toString().isEmpty());
    // An absent value would read as 0, so this also shows that the size was recorded.
    QVERIFY(received.value("size").toDouble() > 0);
    QCOMPARE(received.value("outcome").toString(), QString("accepted"));
    QCOMPARE(received.value("calling_ae").toString(), QString("STORESCU"));
    QCOMPARE(received.value("called_ae").toString(), QString(kNodeAeTitle));
    QCOMPARE(received.value("address").toString(), QString("127.0.0.1"));
    for (const char* event : {"associated", "echo", "ended"})
        QVERIFY2(waitUntil([&] { return !recordOf(node, event).isEmpty(); }), event);
}

// Stopped, the node cuts the associations that wait between messages: it waits for none.
void NodePeersTest::stopWaitsForNoIdleAssociation() {
    QTemporaryDir dir;
    // The short limits are not set here, so it is the stop that should end the idle association.
    NodeUnderTest node(dir.path(), {"--allow-ae", "STALLER", "--output-folder", dir.path()});
    QVERIFY2(node.port() != 0, qPrintable(node.log()));
    StallingPeer idle(node.port(), Stall::SilentAssociation);
    QVERIFY(idle.associated());
    QCOMPARE(node.stop(), 0);
    // The node has already ended by now, so a second is ample for the peer to see its connection
    // closed.
    QVERIFY(idle.peer().closedWithin(1s));
    // Read without waiting, since a stopped node writes nothing more. The reason tells this cut
    // from one made by a limit.
    QVERIFY2(node.log().contains("ended: cut off: the node is stopping"), qPrintable(node.log()));
}

QTEST_GUILESS_MAIN(NodePeersTest)
#include "test_node_peers.moc"
