// lorvane-node forwarding to peers that answer as a test's script says, and to the toolkit's
// storescp, on 127.0.0.1: whatever a peer answers, an acknowledged instance ends at the peer
// or in the quarantine with the peer's reason, never lost, never in place of another, and no
// instance holds up the others.
#include "support/loopback_storescp.h"
#include "support/node_instances.h"
#include "support/node_under_test.h"
#include "support/run_outputs.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <set>

namespace {

using fixtures::NodeUnderTest;
using fixtures::waitUntil;

// The three UIDs differ in their last component. Each also names the file sent, the file the peer
// stores and the peer's count of tries, and it starts a line of the peer's script.
constexpr char kFirst[] = "1.2.826.0.1.3680043.9.7777.20.1";
constexpr char kTroubled[] = "1.2.826.0.1.3680043.9.7777.20.2";
constexpr char kLast[] = "1.2.826.0.1.3680043.9.7777.20.3";
// Has to agree with the node's own limit: one test expects exactly this many tries before the
// quarantine, others go past it to show that a copy still waits.
constexpr int kTriesBeforeKept = 3;  // a copy the peer refuses is kept after so many tries

// A file that is missing or can't be opened reads as an empty string, and toInt makes 0 of that.
// The counts of tries can therefore be polled before the peer has written them.
QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A failed QVERIFY returns from this helper only: the test is marked as failed, but its caller
// goes on. Truncate matters where a script is replaced while the peer runs, since no old line may
// remain.
void writeText(const QString& path, const QString& text) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

// A node with a folder output and a forward output to peer; its state below folder.
QStringList forwardingTo(const QString& folder, const fixtures::LoopbackPeer& peer) {
    // The peer has to exist by now, since its port goes into the arguments, but it need not be
    // listening yet. "PEER" is the name the tests look for in the log, and the low retry wait
    // keeps several tries within a test's patience.
    return {"--allow-ae", "STORESCU", "--output-folder", folder + "/out", "--forward-host", "127.0.0.1",
            "--forward-port", QString::number(peer.port()), "--forward-ae", "PEER", "--longest-retry-wait", "1"};
}

// Tells that no copy waits at this moment, not that one was delivered: a copy also leaves for the
// quarantine. Tests therefore check where it went as well.
bool outboxEmpty(const QString& folder) { return fixtures::filesBelow(folder + "/state/to-forward").isEmpty(); }

}  // namespace

class NodeForwardingTest : public QObject {
    Q_OBJECT

private slots:
    void eachCopyEndsAtThePeerOrInTheQuarantine_data();
    void eachCopyEndsAtThePeerOrInTheQuarantine();
    void peerTakingNoContextKeepsTheCopies();
    void peerBreakingEveryAssociationKeepsTheCopies();
    void sameInstanceRefusedTwiceIsKeptTwice();
    void deflatedInstancesReachThePeer();
    void laterVersionArrivesLast();
};

void NodeForwardingTest::eachCopyEndsAtThePeerOrInTheQuarantine_data() {
    QTest::addColumn<QString>("answers");  // the peer's, to the troubled instance's tries in turn
    QTest::addColumn<bool>("delivered");   // else quarantined
    QTest::addColumn<QString>("reason");   // in its quarantine reason

    // A warning status means that the peer stored the instance, so it counts as delivered and is
    // not tried again.
    QTest::newRow("success with a warning") << "0xB000" << true << QString();
    // The third answer is the success, so the copy gets through on its last try before it would be
    // kept.
    QTest::newRow("out of resources twice") << "0xA700,0xA702,0x0000" << true << QString();
    // "%1" becomes the peer's port in the test, as the port is not known here. The one answer has
    // to hold for all three tries.
    QTest::newRow("cannot understand") << "0xC000" << false << "PEER at 127.0.0.1:%1 refused it with 0xC000: refused by the test peer";
    QTest::newRow("data set does not match the SOP class") << "0xA900" << false << "refused it with 0xA900";
    QTest::newRow("refused once, then taken") << "0xC000,0x0000" << true << QString();
    // The abort befalls this instance alone while the two others get through, so the node can lay
    // it on the copy. Where every association breaks, the copies have to wait instead.
    QTest::newRow("aborts the association on it") << "abort" << false << "the association broke off while it was sent";
    // A C-STORE response names the message it answers and the instance it concerns. In this row
    // and the next one of the two is another's, so the answer must not pass for a delivery.
    QTest::newRow("answers another message") << "other-id" << false << "not the C-STORE response to this instance";
    QTest::newRow("answers for another instance") << "other-uid" << false << "not the C-STORE response to this instance";
}

void NodeForwardingTest::eachCopyEndsAtThePeerOrInTheQuarantine() {
    QFETCH(QString, answers);
    QFETCH(bool, delivered);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString peerFolder = dir.path() + "/peer", sent = dir.path() + "/sent";
    QVERIFY(QDir().mkpath(peerFolder) && QDir().mkpath(sent));
    // One line of the script is a UID, a space and the answers separated by commas, such as
    // "0xC000,0x0000" for a refusal followed by a success.
    writeText(peerFolder + "/script", QString(kTroubled) + " " + answers + "\n");
    // Declared after the folder and before the node: locals are destroyed in reverse, so the node
    // goes first, then its peer, then the folder both work in.
    fixtures::LoopbackPeer peer({LORVANE_NODE_TEST_PEER, peerFolder});
    peer.start();
    NodeUnderTest node(dir.path(), forwardingTo(dir.path(), peer));
    QVERIFY2(node.port() != 0, qPrintable(node.log()));

    QStringList files;
    // The order matters below: files[1] is the troubled instance and index 2 is the one held back.
    for (const char* instance : {kFirst, kTroubled, kLast}) {
        files << sent + "/" + instance + ".dcm";
        fixtures::writeInstance(files.back(), instance);
    }
    // Sends the first and the troubled instance. The log text awaited next starts at the UID,
    // without the word before it, so it fits whichever outcome the node logs for the troubled
    // copy.
    fixtures::storeAll(node.port(), files.mid(0, 2));
    // The last comes once the troubled one was answered: the peer takes others meanwhile.
    QVERIFY2(waitUntil([&] { return node.log().contains(QString(" ") + kTroubled + " to PEER"); }), qPrintable(node.log()));
    fixtures::storeAll(node.port(), files.mid(2));
    QVERIFY2(waitUntil([&] { return outboxEmpty(dir.path()); }), qPrintable(node.log()));
    QVERIFY2(fixtures::everyLineTimed(node.log()), qPrintable(node.log()));  // the toolkit's words too

    // The others went through, whatever became of the troubled one.
    for (const char* instance : {kFirst, kLast}) QVERIFY(QFile::exists(peerFolder + "/" + instance + ".dcm"));
    const QStringList quarantined = fixtures::quarantinedAs(dir.path() + "/state", kTroubled);
    // Compared in both directions: a quarantined copy must not be logged as delivered either.
    QVERIFY2(node.log().contains(QString("delivered ") + kTroubled + " to PEER") == delivered, qPrintable(node.log()));
    if (delivered) {
        QVERIFY(quarantined.isEmpty());
        QVERIFY(QFile::exists(peerFolder + "/" + kTroubled + ".dcm"));
        return;
    }
    // Three refused tries leave one entry, not three.
    QCOMPARE(quarantined.size(), 1);
    QVERIFY(quarantined.front().contains("_undelivered_"));
    // Where the reason has a "%1", the port fills it; the other rows' texts stay as they are.
    // Looking for a part of the text leaves the rest of the reason free.
    QVERIFY2(readText(quarantined.front() + ".reason").contains(reason.arg(peer.port())),
             qPrintable(readText(quarantined.front() + ".reason")));
    // The peer counts the tries itself, so this catches a node that gives up early as well as one
    // that goes on after the quarantine.
    QCOMPARE(readText(peerFolder + "/tries/" + kTroubled).toInt(), kTriesBeforeKept);
    // The reference is the node's own output, not the file sent, because the node may change an
    // instance before it passes it on. The quarantined copy has to match what would have been
    // forwarded.
    const QString cleaned = fixtures::placeOf(dir.path() + "/out", fixtures::uidsOf(files[1]));
    QVERIFY(fixtures::dataSetOf(quarantined.front() + ".dcm") == fixtures::dataSetOf(cleaned));
}

// A peer being set up takes nothing for a while: the copies wait, however long, and go once
// it takes them.
void NodeForwardingTest::peerTakingNoContextKeepsTheCopies() {
    QTemporaryDir dir;
    const QString peerFolder = dir.path() + "/peer", sent = dir.path() + "/sent";
    QVERIFY(QDir().mkpath(peerFolder) && QDir().mkpath(sent));
    // This line names no instance, so it holds for the peer as a whole: it accepts associations
    // but none of the contexts proposed in them.
    writeText(peerFolder + "/script", "no-contexts\n");
    fixtures::LoopbackPeer peer({LORVANE_NODE_TEST_PEER, peerFolder});
    peer.start();
    NodeUnderTest node(dir.path(), forwardingTo(dir.path(), peer));
    QVERIFY2(node.port() != 0, qPrintable(node.log()));
    fixtures::writeInstance(sent + "/one.dcm", kFirst);
    fixtures::storeAll(node.port(), {sent + "/one.dcm"});

    // Four retries are one more than the three after which a refused copy is kept, so an empty
    // quarantine now shows that such tries are not counted against the copy.
    QVERIFY2(waitUntil([&] { return node.log().count(QString("retried ") + kFirst) >= 4; }), qPrintable(node.log()));
    QVERIFY(fixtures::quarantinedAs(dir.path() + "/state", kFirst).isEmpty());
    // Replaces the script under the running peer, which has to act on the new one for the copy to
    // get through.
    writeText(peerFolder + "/script", "");
    QVERIFY2(waitUntil([&] { return QFile::exists(peerFolder + "/" + kFirst + ".dcm"); }), qPrintable(node.log()));
    // A wait of its own: the peer's file can exist before the node has had the answer and cleared
    // its copy.
    QVERIFY(waitUntil([&] { return outboxEmpty(dir.path()); }));
}

// A peer that aborts every association takes no copy: none is its fault, all wait.
void NodeForwardingTest::peerBreakingEveryAssociationKeepsTheCopies() {
    QTemporaryDir dir;
    const QString peerFolder = dir.path() + "/peer", sent = dir.path() + "/sent";
    QVERIFY(QDir().mkpath(peerFolder) && QDir().mkpath(sent));
    // Each instance sent in this test is aborted, so no delivery ever shows that the peer works.
    // That is the difference from the "abort" row above, where two others succeed.
    writeText(peerFolder + "/script", QString(kFirst) + " abort\n" + kLast + " abort\n");
    fixtures::LoopbackPeer peer({LORVANE_NODE_TEST_PEER, peerFolder});
    peer.start();
    NodeUnderTest node(dir.path(), forwardingTo(dir.path(), peer));
    QVERIFY2(node.port() != 0, qPrintable(node.log()));
    QStringList files;
    for (const char* instance : {kFirst, kLast}) {
        files << sent + "/" + instance + ".dcm";
        fixtures::writeInstance(files.back(), instance);
    }
    fixtures::storeAll(node.port(), files);

    const auto tries = [&](const char* instance) { return readText(peerFolder + "/tries/" + instance).toInt(); };
    // Both counts have to pass three, so at least four each. With one alone beyond the limit, the
    // other could still be quarantined later without being noticed.
    QVERIFY2(waitUntil([&] { return tries(kFirst) > kTriesBeforeKept && tries(kLast) > kTriesBeforeKept; }),
             qPrintable(node.log()));
    QVERIFY(fixtures::filesBelow(dir.path() + "/state/quarantine").isEmpty());
    // One waiting file for each instance sent: nothing was dropped and nothing was doubled.
    QCOMPARE(fixtures::filesBelow(dir.path() + "/state/to-forward").size(), 2);
}

// One SOP Instance UID, two contents, both acknowledged and both refused by the peer: both kept.
void NodeForwardingTest::sameInstanceRefusedTwiceIsKeptTwice() {
    QTemporaryDir dir;
    const QString peerFolder = dir.path() + "/peer", sent = dir.path() + "/sent";
    QVERIFY(QDir().mkpath(peerFolder) && QDir().mkpath(sent));
    writeText(peerFolder + "/script", QString(kTroubled) + " 0xC000\n");
    fixtures::LoopbackPeer peer({LORVANE_NODE_TEST_PEER, peerFolder});
    peer.start();
    NodeUnderTest node(dir.path(), forwardingTo(dir.path(), peer));
    QVERIFY2(node.port() != 0, qPrintable(node.log()));

    std::set<std::string> versions;
    for (const char* patient : {"Doe^Jane", "Roe^Richard"}) {
        // The same file is written again with another patient name under the same UID, so the
        // second round sends different content as the same instance.
        fixtures::writeInstance(sent + "/version.dcm", kTroubled, patient);
        fixtures::storeAll(node.port(), {sent + "/version.dcm"});
        const QString cleaned = fixtures::placeOf(dir.path() + "/out", fixtures::uidsOf(sent + "/version.dcm"));
        QVERIFY(waitUntil([&] { return QFile::exists(cleaned) && outboxEmpty(dir.path()); }));
        versions.insert(fixtures::dataSetOf(cleaned));
    }
    // Guards the comparison below: if both versions came out alike, a single kept copy would make
    // the two sets equal and prove nothing.
    QCOMPARE(versions.size(), std::size_t(2));
    std::set<std::string> kept;
    for (const QString& entry : fixtures::quarantinedAs(dir.path() + "/state", kTroubled))
        kept.insert(fixtures::dataSetOf(entry + ".dcm"));
    // Equal sets mean that neither version replaced the other in the quarantine and that neither
    // was altered on its way there.
    QVERIFY(kept == versions);
}

// Deflated data sets go padded to an even length, as the standard has it, and storescp takes
// every one (it refuses odd fragments).
void NodeForwardingTest::deflatedInstancesReachThePeer() {
    QTemporaryDir dir;
    const QString received = dir.path() + "/received", sent = dir.path() + "/sent", output = dir.path() + "/out";
    QVERIFY(QDir().mkpath(received) && QDir().mkpath(sent));
    // The toolkit's own receiver this time, not the scripted peer. Its AE title has to be the one
    // given as --forward-ae.
    fixtures::LoopbackStorescp peer(received, "PEER");
    peer.start();
    NodeUnderTest node(dir.path(), forwardingTo(dir.path(), peer));
    QVERIFY2(node.port() != 0, qPrintable(node.log()));

    QStringList files;
    // The step goes into the UID and into the content, so the eight deflated data sets differ and
    // their lengths can be odd or even.
    for (unsigned short step = 1; step <= 8; ++step) {
        files << sent + QString("/%1.dcm").arg(step);
        fixtures::writeInstance(files.back(), "1.2.826.0.1.3680043.9.7777.21." + std::to_string(step), "Doe^Jane", step,
                                EXS_DeflatedLittleEndianExplicit);
    }
    fixtures::storeAll(node.port(), files);
    // An empty outbox alone would also fit copies that went to the quarantine, so the number of
    // files received is awaited too.
    QVERIFY2(waitUntil([&] { return outboxEmpty(dir.path()) && fixtures::filesBelow(received).size() == files.size(); }),
             qPrintable(node.log()));
    int odd = 0;
    const auto arrived = fixtures::instancesIn(received);
    for (const QString& file : files) {
        const std::string cleaned = fixtures::dataSetOf(fixtures::placeOf(output, fixtures::uidsOf(file)));
        // Deflated data of 301 bytes is expected to arrive as 302 with a NUL at the end, while 300
        // bytes arrive unchanged.
        const std::string padding = cleaned.size() % 2 ? std::string(1, '\0') : std::string();
        odd += !padding.empty();
        // Found by UID, so neither the order of arrival nor the receiver's file names matter.
        QVERIFY(fixtures::dataSetOf(arrived.at(fixtures::uidsOf(file).instance)) == cleaned + padding);
    }
    // Whether a deflated length is odd depends on the content. Without this check the test could
    // pass with no padding ever needed.
    QVERIFY2(odd > 0, "no deflated copy of an odd length: the case is not tried");
}

// Sent again while the peer was out of reach, an instance reaches it in the order received,
// whatever else goes at once.
void NodeForwardingTest::laterVersionArrivesLast() {
    QTemporaryDir dir;
    const QString peerFolder = dir.path() + "/peer", sent = dir.path() + "/sent";
    QVERIFY(QDir().mkpath(peerFolder) && QDir().mkpath(sent));
    // The port is already settled, so the node can be told of it, but connections fail until start
    // is called below.
    fixtures::LoopbackPeer peer({LORVANE_NODE_TEST_PEER, peerFolder});  // not listening yet
    NodeUnderTest node(dir.path(), forwardingTo(dir.path(), peer));
    QVERIFY2(node.port() != 0, qPrintable(node.log()));

    std::string latest;
    // Four versions of three instances make twelve copies that wait together, so versions of one
    // UID compete with each other and with the rest.
    for (unsigned short version = 1; version <= 4; ++version) {
        QStringList files;
        for (const char* instance : {kFirst, kTroubled, kLast}) {
            files << sent + "/" + instance + ".dcm";
            fixtures::writeInstance(files.back(), instance, "Doe^Jane", version);
        }
        fixtures::storeAll(node.port(), files);
        const QString cleaned = fixtures::placeOf(dir.path() + "/out", fixtures::uidsOf(files[1]));
        // The output file of one version is replaced by the next, so existing is not enough from
        // the second round on: the content has to differ from the last round's. In the first round
        // latest is empty and any data set differs from it.
        QVERIFY(waitUntil([&] { return QFile::exists(cleaned) && fixtures::dataSetOf(cleaned) != latest; }));
        latest = fixtures::dataSetOf(cleaned);
    }
    // Makes sure that at least one try has failed before the peer appears, so the copies really
    // pass through the retry path.
    QVERIFY2(waitUntil([&] { return node.log().contains("retried"); }), qPrintable(node.log()));
    peer.start();
    QVERIFY2(waitUntil([&] { return outboxEmpty(dir.path()); }), qPrintable(node.log()));
    // One try for each version: failed connections never reach the peer and are not in its count,
    // and no version may be skipped or sent twice.
    QCOMPARE(readText(peerFolder + "/tries/" + kTroubled).toInt(), 4);
    // The peer has one file for the UID, so its content tells which version came last.
    QVERIFY(fixtures::dataSetOf(peerFolder + "/" + kTroubled + ".dcm") == latest);
}

QTEST_GUILESS_MAIN(NodeForwardingTest)
#include "test_node_forwarding.moc"
