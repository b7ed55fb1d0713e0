// lorvane-node against the toolkit's own clients and servers, all on 127.0.0.1: what arrives
// is cleaned as lorvane-clean cleans it, what can't be is quarantined with the same reason,
// strangers are turned away, and a node killed at any point loses nothing it acknowledged.
#include "support/dicom_fixtures.h"
#include "support/loopback_storescp.h"
#include "support/node_instances.h"
#include "support/node_under_test.h"
#include "support/raw_store.h"
#include "support/run_outputs.h"
#include "support/worker_processes.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <future>
#include <map>
#include <set>

namespace {

using fixtures::dataSetOf;
using fixtures::filesBelow;
using fixtures::instancesIn;
using fixtures::NodeUnderTest;
using fixtures::placeOf;
using fixtures::realFiles;
using fixtures::runTool;
using fixtures::storeAll;
using fixtures::ToolRun;
using fixtures::uidsOf;
using fixtures::waitUntil;
using fixtures::writeInstance;

// As writeInstance, with pixel data of pixelBytes written a MiB at a time: the test holds
// none of it in memory.
void writeLargeInstance(const QString& path, const std::string& instance, std::uint32_t pixelBytes) {
    // Swaps the pixel data of the written file for a hand-made element appended to its end. The
    // save in explicit VR little endian matters, because the raw header below is in that encoding
    // and would be misread after any other.
    writeInstance(path, instance);
    const auto file = fixtures::load(path.toStdString());
    file->getDataset()->findAndDeleteElement(DCM_PixelData);
    fixtures::save(*file, path.toStdString(), EXS_LittleEndianExplicit);
    QFile out(path);
    QVERIFY(out.open(QIODevice::Append));
    // The tag (7FE0,0010) with each half low byte first, the VR OB and the two reserved bytes that
    // this VR carries before a 32-bit length. Nothing may follow the element, since the file is
    // only ever appended to.
    const char header[] = {'\xe0', '\x7f', '\x10', '\x00', 'O', 'B', 0, 0};
    out.write(header, sizeof header);
    // The length goes out low byte first whatever the host's order: 1 << 30 becomes the bytes 00
    // 00 00 40.
    const std::uint32_t length = qToLittleEndian(pixelBytes);
    out.write(reinterpret_cast<const char*>(&length), sizeof length);
    // Since 7 is odd, char(i * 7) runs through all 256 byte values before repeating, so data
    // shifted by fewer than 256 bytes does not compare equal.
    QByteArray mebibyte(1 << 20, '\0');
    for (int i = 0; i < mebibyte.size(); ++i) mebibyte[i] = char(i * 7);
    // Only whole mebibytes are written, so pixelBytes must be a multiple of 1 << 20 or the value
    // would outrun its stated length. 1 << 30 takes 1024 writes. A failed QVERIFY returns from
    // this helper only, so the caller has to check for the failure itself.
    for (std::uint32_t written = 0; written < pixelBytes; written += mebibyte.size()) QVERIFY(out.write(mebibyte) == mebibyte.size());
}

// The peak resident memory of process, in bytes (VmHWM).
std::uint64_t peakMemoryOf(pid_t process) {
    // The process must still be running, as its /proc entry goes with it. A result of 0 means the
    // figure could not be read, so callers have to rule it out before comparing against an upper
    // bound.
    QFile status(QString("/proc/%1/status").arg(process));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toULongLong() * 1024;
    // Reached when no line starts with VmHWM. A line such as "VmHWM:   2048 kB" would have given
    // 2048 * 1024 = 2097152.
    return 0;
}

// An explicit VR little endian data set of a secondary capture whose patient name claims
// more bytes than follow.
std::string dataSetEndingEarly(const std::string& instance) {
    // Builds one element in the short explicit VR form: tag, two VR letters, 16-bit length, value.
    // It suits VRs such as UI and PN, but not OB, whose length field is wider. A claimed length of
    // 0 means the true one is written.
    auto element = [](std::uint16_t group, std::uint16_t number, const char* vr, std::string value,
                      std::uint16_t claimed = 0) {
        // DICOM values have even length, so an odd one gets a trailing NUL before its length is
        // taken.
        if (value.size() % 2) value += '\0';
        const std::uint16_t length = claimed ? claimed : static_cast<std::uint16_t>(value.size());
        std::string bytes{char(group & 0xff), char(group >> 8), char(number & 0xff), char(number >> 8), vr[0], vr[1],
                          char(length & 0xff), char(length >> 8)};
        return bytes + value;
    };
    // Both UIDs are whole, and only the last element is broken: "Doe^J" is 5 bytes, padded to 6,
    // while its header claims 200, so a reader runs out 194 bytes short.
    return element(0x0008, 0x0016, "UI", UID_SecondaryCaptureImageStorage) +
           element(0x0008, 0x0018, "UI", instance) + element(0x0010, 0x0010, "PN", "Doe^J", 200);
}

// What lorvane-clean says of the one file in folder: its report line.
QJsonObject lorvaneCleanReport(const QString& folder, const QString& work) {
    // The report goes into work, not into folder, so that folder still holds just the one file to
    // be cleaned.
    const QString report = work + "/report.jsonl";
    // The exit code is left unchecked because the caller judges by the report. With no report, or
    // no line carrying an outcome, the result is an empty object, whose outcome compares unequal
    // to any expected one.
    runTool(LORVANE_CLEAN_PATH, {"--all", "--report", report, folder, work});
    QFile file(report);
    if (!file.open(QIODevice::ReadOnly)) return {};
    for (const QByteArray& line : file.readAll().split('\n')) {
        // A line that is not a JSON object, such as the empty piece after the last newline, parses
        // to an empty object and is passed over.
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.contains("outcome")) return object;
    }
    return {};
}

// A file that can't be opened reads as an empty string. The callers compare with a reason plus a
// newline, so a missing file fails the comparison instead of slipping through.
QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A C-STORE of a data set as writeInstance writes it, its command naming what it holds.
fixtures::RawStore storeOf(const QString& folder, const std::string& instance) {
    // The file stays behind in folder, named after its instance. Callers pass the test's top
    // folder, which keeps it out of the output folder whose files they count.
    const QString path = folder + "/" + QString::fromStdString(instance) + ".dcm";
    writeInstance(path, instance);
    fixtures::RawStore store;
    // The command starts out in agreement with the data set. Tests that need a disagreement change
    // one of these fields, or the data set, afterwards.
    store.sopClass = UID_SecondaryCaptureImageStorage;
    store.sopInstance = instance;
    store.transferSyntax = UID_LittleEndianExplicitTransferSyntax;
    store.dataSet = dataSetOf(path);
    return store;
}

// An explicit VR little endian OB element of length zero bytes.
std::string otherBytes(std::uint16_t group, std::uint16_t element, std::uint32_t length) {
    // OB uses the long explicit form: two reserved zero bytes after the VR, then a 32-bit length,
    // low byte first. A length of 8 << 20 is written as 00 00 80 00. The length should be even, as
    // nothing is padded here.
    std::string bytes{char(group & 0xff), char(group >> 8), char(element & 0xff), char(element >> 8), 'O', 'B', 0, 0};
    for (int shift = 0; shift < 32; shift += 8) bytes += char((length >> shift) & 0xff);
    return bytes + std::string(length, '\0');
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// test of the same name. Each test makes its own temporary folder and its own node, with the
// node's state in the state folder below it, so none depends on what another left. The folder is
// declared before the node so that it outlives it.
class NodeTest : public QObject {
    Q_OBJECT

private slots:
    void associationsOnlyFromThoseAllowed_data();
    void associationsOnlyFromThoseAllowed();
    void realFilesArriveAsLorvaneCleanWritesThem();
    void outputsHaveTheModeTheUmaskGives_data();
    void outputsHaveTheModeTheUmaskGives();
    void malformedDataSetIsQuarantinedAndServingGoesOn();
    void forwardingWaitsForThePeer();
    void killedNodeLosesNothingAcknowledged();
    void largeInstancePassesInBoundedMemory();
    void commandAndDataSetMustAgree();
    void fullSpoolIsAnsweredAndTheAssociationGoesOn();
    void refusedReceivesLeaveTheQuarantineOnceTaken();
    void tooLargeToInflateIsRefused();
    void outputFolderIsMadeOrTheNodeDoesNotStart_data();
    void outputFolderIsMadeOrTheNodeDoesNotStart();
    void statusTellsWhatWaits();
    void readmeExampleSendsCompressedFilesAsTheyAre();
};

void NodeTest::associationsOnlyFromThoseAllowed_data() {
    QTest::addColumn<QStringList>("nodeArguments");
    QTest::addColumn<QString>("callingAe");
    QTest::addColumn<QString>("refusal");  // empty: accepted

    // The title that is used comes second, so the accepted rows also show that a repeated
    // --allow-ae adds to the list and that the list is searched past its first entry.
    const QStringList allowEcho{"--allow-ae", "OTHER", "--allow-ae", "ECHOSCU"};
    QTest::newRow("allowed AE title") << allowEcho << "ECHOSCU" << QString();
    QTest::newRow("unknown AE title") << allowEcho << "STRANGER" << "Calling AE Title Not Recognized";
    QTest::newRow("allowed AE title, other address")
        << allowEcho + QStringList{"--allow-address", "127.0.0.2"} << "ECHOSCU" << "Rejected Permanent";
    QTest::newRow("allowed AE title and address")
        << allowEcho + QStringList{"--allow-address", "127.0.0.1"} << "ECHOSCU" << QString();
    // With no --allow-ae at all, nobody is let in: an empty list means none, not everyone.
    QTest::newRow("none allowed") << QStringList() << "ECHOSCU" << "Calling AE Title Not Recognized";
}

void NodeTest::associationsOnlyFromThoseAllowed() {
    QFETCH(QStringList, nodeArguments);
    QFETCH(QString, callingAe);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    NodeUnderTest node(dir.path(), nodeArguments + QStringList{"--output-folder", dir.path()});
    // A port of 0 means the node did not come up, and its log then says why.
    QVERIFY2(node.port() != 0, qPrintable(node.log()));

    const ToolRun echo = runTool("echoscu", fixtures::callingNode(callingAe) + QStringList{"127.0.0.1", QString::number(node.port())});
    if (refusal.isEmpty()) {
        QVERIFY2(echo.exitCode == 0, qPrintable(echo.output));
    } else {
        // The refusal is checked from both ends: the client has to fail with the expected wording,
        // and the node has to log it. The client may be done before the node's line can be read,
        // hence the wait.
        QVERIFY(echo.exitCode != 0);
        QVERIFY2(echo.output.contains(refusal), qPrintable(echo.output));
        QVERIFY2(waitUntil([&] { return node.log().contains("refused an association"); }), qPrintable(node.log()));
    }
}

void NodeTest::realFilesArriveAsLorvaneCleanWritesThem() {
    QTemporaryDir dir;
    // The expected result is made by a second route: reference keeps the files as received,
    // lorvane-clean turns those into cleaned, and the node's output is compared with that.
    const QString output = dir.path() + "/out", received = dir.path() + "/received", cleaned = dir.path() + "/cleaned";
    for (const QString& folder : {output, received, cleaned}) QVERIFY(QDir().mkpath(folder));
    fixtures::LoopbackStorescp reference(received);
    reference.start();
    NodeUnderTest node(dir.path(), {"--allow-ae", "STORESCU", "--output-folder", output});
    QVERIFY2(node.port() != 0, qPrintable(node.log()));

    // The same sends to the node and to a storescp that keeps what it receives bit for bit.
    const QStringList files = realFiles();
    // Comparing with what a storescp received, not with the source files, allows for anything the
    // sending itself changes, since both receivers get the same sends.
    storeAll(node.port(), files);
    storeAll(reference.port(), files);
    std::set<std::string> sendable;
    // A file without an instance UID does not count as sendable, and the set counts files that
    // share a UID once, as instancesIn does with its map by instance.
    for (const QString& file : files)
        if (!uidsOf(file).instance.empty()) sendable.insert(uidsOf(file).instance);
    const auto asReceived = instancesIn(received);
    // If the reference missed an instance, the loop below would simply compare fewer files and
    // could still pass.
    QCOMPARE(asReceived.size(), sendable.size());

    // Exit code 1 is let through as well as 0, because some of the files may be refused, which the
    // two loops below sort out.
    const ToolRun clean = runTool(LORVANE_CLEAN_PATH, {"--all", "--report", dir.path() + "/report.jsonl", received, cleaned});
    QVERIFY2(clean.exitCode == 0 || clean.exitCode == 1, qPrintable(clean.output));
    QStringList expected;
    for (const auto& [instance, path] : asReceived) {
        const QString name = QFileInfo(path).fileName();
        if (!QFile::exists(cleaned + "/" + name)) continue;  // refused: see the quarantine below
        const QString place = placeOf(output, uidsOf(cleaned + "/" + name));
        expected << QDir(output).relativeFilePath(place);
        // A store being answered does not mean that the output file is already in place, so each
        // one is waited for.
        QVERIFY2(waitUntil([&] { return QFile::exists(place); }), qPrintable(node.log()));
        // Only the data sets are compared, so the file meta information around them may differ.
        QVERIFY2(dataSetOf(place) == dataSetOf(cleaned + "/" + name), qPrintable(place));
    }
    expected.sort();
    // The lists must be equal, so a stray file in the output folder, such as one that should have
    // been refused, fails here.
    QCOMPARE(filesBelow(output), expected);

    // Those lorvane-clean refuses: quarantined with its reason.
    QFile report(dir.path() + "/report.jsonl");
    QVERIFY(report.open(QIODevice::ReadOnly));
    for (const QByteArray& line : report.readAll().split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.value("outcome").toString() != "not-saved") continue;
        // The report gives each source relative to the folder that was cleaned, so received has to
        // be put back in front before the UID can be read.
        const std::string instance = uidsOf(received + "/" + object.value("source").toString()).instance;
        const QStringList kept = fixtures::quarantinedAs(dir.path() + "/state", instance);
        // Exactly one entry is expected for a refused instance, since each was sent to this node
        // once.
        QCOMPARE(kept.size(), 1);
        QCOMPARE(readText(kept.front() + ".reason"), object.value("reason").toString() + "\n");
    }
}

// Outputs are for others to take (a PACS import user of the node's group, say): what the
// node's umask allows, whatever the spool keeps private.
void NodeTest::outputsHaveTheModeTheUmaskGives_data() {
    QTest::addColumn<mode_t>("mask");
    // The masks are octal. 027 should give outputs of mode 0640, 077 gives 0600 and 002 gives
    // 0664.
    for (const mode_t mask : {mode_t(027), mode_t(077), mode_t(002)}) QTest::addRow("umask %03o", unsigned(mask)) << mask;
}

void NodeTest::outputsHaveTheModeTheUmaskGives() {
    QFETCH(mode_t, mask);
    QTemporaryDir dir;
    const QString output = dir.path() + "/out", sent = dir.path() + "/sent";
    QVERIFY(QDir().mkpath(sent));
    // The umask call is handed to the fixture instead of being made here, where it would change
    // the mask of the test process and so of the files the test writes. The output folder is not
    // made beforehand, so the node has to make it under this mask.
    NodeUnderTest node(dir.path(), {"--allow-ae", "STORESCU", "--output-folder", output}, [mask] { ::umask(mask); });
    QVERIFY2(node.port() != 0, qPrintable(node.log()));
    writeInstance(sent + "/one.dcm", "1.2.826.0.1.3680043.9.7777.1.42");
    storeAll(node.port(), {sent + "/one.dcm"});
    // The place is worked out from the UIDs of the file as sent, so this relies on cleaning
    // leaving those UIDs as they are.
    const QString place = placeOf(output, uidsOf(sent + "/one.dcm"));
    QVERIFY2(waitUntil([&] { return QFile::exists(place); }), qPrintable(node.log()));
    struct stat info {};
    QVERIFY(::stat(QFile::encodeName(place).constData(), &info) == 0);
    // st_mode also holds the file type, which & 0777 drops. For the mask 027 the expected mode is
    // 0666 & ~027 = 0640.
    QCOMPARE(info.st_mode & 0777, 0666 & ~mask);
}

void NodeTest::malformedDataSetIsQuarantinedAndServingGoesOn() {
    QTemporaryDir dir;
    const QString output = dir.path() + "/out";
    QVERIFY(QDir().mkpath(output));
    NodeUnderTest node(dir.path(), {"--allow-ae", "STORESCU", "--output-folder", output});
    QVERIFY2(node.port() != 0, qPrintable(node.log()));

    fixtures::RawStore store;
    store.sopClass = UID_SecondaryCaptureImageStorage;
    store.sopInstance = "1.2.826.0.1.3680043.9.7777.9.1";
    store.transferSyntax = UID_LittleEndianExplicitTransferSyntax;
    // The data set carries the same SOP class and instance as the command, so the truncated
    // patient name is the only thing left to refuse.
    store.dataSet = dataSetEndingEarly(store.sopInstance);
    const fixtures::StoreAnswer answer = fixtures::sendRawStore(node.port(), store);
    QVERIFY(answer.answered);
    QCOMPARE(answer.status, std::uint16_t(0xC000));

    // Kept as received, with the reason lorvane-clean gives for it.
    const QString quarantined = fixtures::quarantinedAs(dir.path() + "/state", store.sopInstance).value(0);
    QVERIFY(dataSetOf(quarantined + ".dcm") == store.dataSet);
    // The copy goes into a folder of its own so that the report's only outcome is about this file.
    const QString alone = dir.path() + "/alone", work = dir.path() + "/work";
    QVERIFY(QDir().mkpath(alone) && QDir().mkpath(work));
    QVERIFY(QFile::copy(quarantined + ".dcm", alone + "/instance.dcm"));
    const QJsonObject verdict = lorvaneCleanReport(alone, work);
    QCOMPARE(verdict.value("outcome").toString(), QString("not-saved"));
    const QString reason = verdict.value("reason").toString();
    QCOMPARE(readText(quarantined + ".reason"), reason + "\n");
    // The answer's error comment holds at most 64 characters, the limit DICOM sets for it, while
    // the .reason file keeps the full text.
    QCOMPARE(QString::fromStdString(answer.errorComment), reason.left(64));

    // A SOP Instance UID that is a path: refused, and nothing named by it anywhere.
    store.sopInstance = "../../escaped";
    const fixtures::StoreAnswer escape = fixtures::sendRawStore(node.port(), store);
    QVERIFY(escape.answered);
    QCOMPARE(escape.status, std::uint16_t(0xC000));
    // Taken from a folder two levels down, such as state/spool, "../../escaped" would land
    // directly in the test's folder, so that is looked at first. The loop after it covers every
    // file further below.
    QVERIFY(!QFile::exists(dir.path() + "/escaped") && !QFile::exists(dir.path() + "/escaped.dcm"));
    for (const QString& file : filesBelow(dir.path())) QVERIFY2(!file.contains("escaped"), qPrintable(file));

    // And the node goes on.
    const QString sent = dir.path() + "/sent";
    QVERIFY(QDir().mkpath(sent));
    writeInstance(sent + "/good.dcm", "1.2.826.0.1.3680043.9.7777.9.2");
    storeAll(node.port(), {sent + "/good.dcm"});
    QVERIFY2(waitUntil([&] { return QFile::exists(placeOf(output, uidsOf(sent + "/good.dcm"))); }),
             qPrintable(node.log()));
}

void NodeTest::forwardingWaitsForThePeer() {
    QTemporaryDir dir;
    const QString output = dir.path() + "/out", forwarded = dir.path() + "/forwarded";
    QVERIFY(QDir().mkpath(output) && QDir().mkpath(forwarded));
    fixtures::LoopbackStorescp peer(forwarded);  // not listening yet
    // The peer's port is known before anything listens there, so the first tries to forward must
    // fail. The longest retry wait of 1 keeps the pause short once the peer is up.
    NodeUnderTest node(dir.path(), {"--allow-ae", "STORESCU", "--output-folder", output, "--forward-host",
                                    "127.0.0.1", "--forward-port", QString::number(peer.port()), "--forward-ae",
                                    peer.aeTitle(), "--longest-retry-wait", "1"});
    QVERIFY2(node.port() != 0, qPrintable(node.log()));

    const QStringList files = realFiles();
    storeAll(node.port(), files);
    // The peer may only start after a failed try has been logged. Otherwise the files could go
    // through at the first attempt and the waiting would not be tested.
    QVERIFY2(waitUntil([&] { return node.log().contains("retried"); }), qPrintable(node.log()));
    peer.start();

    // Every instance of the folder output reaches the peer, as cleaned.
    const auto delivered = instancesIn(output);
    // An empty folder would let the loop below pass without comparing anything.
    QVERIFY(!delivered.empty());
    const QString outbox = dir.path() + "/state/to-forward";  // emptied as the peer answers each
    // An instance leaves this folder only after the peer has answered for it, so once it is empty
    // the peer's folder can be read as complete.
    QVERIFY2(waitUntil([&] { return filesBelow(outbox).isEmpty(); }), qPrintable(node.log()));
    const auto arrived = instancesIn(forwarded);
    for (const auto& [instance, path] : delivered) {
        QVERIFY2(arrived.count(instance), instance.c_str());
        QVERIFY2(dataSetOf(arrived.at(instance)) == dataSetOf(path), instance.c_str());
    }
}

void NodeTest::killedNodeLosesNothingAcknowledged() {
    QTemporaryDir dir;
    const QString output = dir.path() + "/out", forwarded = dir.path() + "/forwarded", sent = dir.path() + "/sent";
    for (const QString& folder : {output, forwarded, sent}) QVERIFY(QDir().mkpath(folder));
    fixtures::LoopbackStorescp peer(forwarded);
    peer.start();
    // All four nodes below get the same arguments and the same folder, hence the same state, so
    // each one starts from what the killed one before it left.
    const QStringList arguments{"--allow-ae", "STORESCU", "--output-folder", output, "--forward-host", "127.0.0.1",
                                "--forward-port", QString::number(peer.port()), "--forward-ae", peer.aeTitle(),
                                "--longest-retry-wait", "1"};
    const QString spool = dir.path() + "/state/spool";
    // The first set holds what a sender was told is stored. The second also takes in an instance
    // that was received whole but never answered, and is what the final check goes by.
    std::set<std::string> acknowledged, mustArrive;

    {   // During a receive: the data set half sent.
        NodeUnderTest node(dir.path(), arguments);
        QVERIFY2(node.port() != 0, qPrintable(node.log()));
        fixtures::RawStore store;
        store.sopClass = UID_SecondaryCaptureImageStorage;
        store.sopInstance = "1.2.826.0.1.3680043.9.7777.8.1";
        store.transferSyntax = UID_LittleEndianExplicitTransferSyntax;
        store.dataSet = dataSetEndingEarly(store.sopInstance);
        store.unfinished = true;
        // The send blocks until the connection ends, which here takes the kill, so it runs on a
        // thread of its own. It uses node and store by reference; both are declared before pending
        // and so outlive it.
        auto pending = std::async(std::launch::async, [&] { return fixtures::sendRawStore(node.port(), store); });
        // The .part ending marks a receive still under way. Seeing it shows that the node has
        // begun to write this instance, so the kill falls in the middle.
        QVERIFY(waitUntil([&] { return !fixtures::filesEndingWith(spool, "_1.2.826.0.1.3680043.9.7777.8.1.dcm.part").isEmpty(); }));
        node.kill();
        QVERIFY(!pending.get().answered);
    }
    {   // Received whole, before the clean: its worker held still.
        NodeUnderTest node(dir.path(), arguments);
        QVERIFY2(node.port() != 0, qPrintable(node.log()));
        // The half-received file of the previous node must already be gone when the new one
        // reports its port.
        QVERIFY(fixtures::filesEndingWith(spool, ".part").isEmpty());
        writeInstance(sent + "/held.dcm", "1.2.826.0.1.3680043.9.7777.8.2");
        QProcess storescu;
        // Started in the background, unlike storeAll elsewhere, because it gets no answer while
        // the worker is frozen.
        storescu.start("storescu", fixtures::callingNode("STORESCU") + QStringList{"127.0.0.1", QString::number(node.port()), sent + "/held.dcm"});
        const pid_t worker = fixtures::freezeFirstWorkerOf(node.pid());
        QVERIFY(worker > 0);
        // The name now ends in .dcm, which the .part name does not match, so the instance is
        // wholly received while its clean can't proceed.
        QVERIFY(waitUntil([&] { return !fixtures::filesEndingWith(spool, "_1.2.826.0.1.3680043.9.7777.8.2.dcm").isEmpty(); }));
        // The worker is a separate process and a stopped one can't end by itself, so it is killed
        // on its own after the node.
        node.kill();
        ::kill(worker, SIGKILL);
        QVERIFY(storescu.waitForFinished(60000));
        QVERIFY(storescu.exitCode() != 0);  // never answered, yet the node is to finish it
        mustArrive.insert("1.2.826.0.1.3680043.9.7777.8.2");
    }
    {   // Acknowledged, then killed while forwarding: the peer holds the association still.
        NodeUnderTest node(dir.path(), arguments);
        QVERIFY2(node.port() != 0, qPrintable(node.log()));
        // Must come before the send, so that the peer doesn't finish taking the instance before
        // the node is killed.
        peer.freezeNew();
        writeInstance(sent + "/forwarded.dcm", "1.2.826.0.1.3680043.9.7777.8.3");
        storeAll(node.port(), {sent + "/forwarded.dcm"});
        acknowledged.insert("1.2.826.0.1.3680043.9.7777.8.3");
        // The kill has to wait until the peer has an association, or it would fall before the
        // forwarding instead of during it.
        QVERIFY(waitUntil([&] { return peer.started() > 0; }));
        node.kill();
        // The peer serves the last node too, so it has to be set going again.
        peer.thaw();
    }
    NodeUnderTest node(dir.path(), arguments);
    QVERIFY2(node.port() != 0, qPrintable(node.log()));
    for (const QString& file : realFiles().mid(0, 6)) acknowledged.insert(uidsOf(file).instance);
    storeAll(node.port(), realFiles().mid(0, 6));
    mustArrive.insert(acknowledged.begin(), acknowledged.end());

    // Each in the folder output once, and at the peer; the half-received one nowhere.
    QVERIFY2(waitUntil([&] {
                 // An empty folder to forward is not enough alone: each expected instance must
                 // also be in the output folder and at the peer.
                 if (!filesBelow(dir.path() + "/state/to-forward").isEmpty()) return false;
                 const auto inOutput = instancesIn(output), atPeer = instancesIn(forwarded);
                 for (const std::string& instance : mustArrive)
                     if (!inOutput.count(instance) || !atPeer.count(instance)) return false;
                 return true;
             }),
             qPrintable(node.log()));
    // Counting by the UID read from each file, not by file name, finds an instance that was placed
    // a second time under another name after a restart.
    std::map<std::string, int> placed;
    for (const QString& file : filesBelow(output)) {
        // After three kills the folder may hold finished names only: no hidden file and no ending
        // other than .dcm.
        QVERIFY2(file.endsWith(".dcm") && !QFileInfo(file).fileName().startsWith('.'), qPrintable(file));
        ++placed[uidsOf(output + "/" + file).instance];
    }
    for (const auto& [instance, times] : placed) QVERIFY2(times == 1, instance.c_str());
    QVERIFY(!placed.count("1.2.826.0.1.3680043.9.7777.8.1"));
    // Nothing may be left in the spool: the half-received instance was dropped and the others were
    // carried through.
    QVERIFY(filesBelow(spool).isEmpty());
}

void NodeTest::largeInstancePassesInBoundedMemory() {
    // 1 GiB, a whole number of mebibytes as writeLargeInstance needs.
    constexpr std::uint32_t kPixelBytes = 1u << 30;
    QTemporaryDir dir;
    const QString output = dir.path() + "/out", forwarded = dir.path() + "/forwarded", sent = dir.path() + "/sent";
    for (const QString& folder : {output, forwarded, sent}) QVERIFY(QDir().mkpath(folder));
    writeLargeInstance(sent + "/large.dcm", "1.2.826.0.1.3680043.9.7777.7.1", kPixelBytes);
    // A QVERIFY that fails inside writeLargeInstance ends that function but not this one, so the
    // test has to stop here itself.
    if (QTest::currentTestFailed()) return;
    fixtures::LoopbackStorescp peer(forwarded);
    peer.start();
    NodeUnderTest node(dir.path(), {"--allow-ae", "STORESCU", "--output-folder", output, "--forward-host", "127.0.0.1",
                                    "--forward-port", QString::number(peer.port()), "--forward-ae", peer.aeTitle()});
    QVERIFY2(node.port() != 0, qPrintable(node.log()));

    storeAll(node.port(), {sent + "/large.dcm"});
    const QString place = placeOf(output, uidsOf(sent + "/large.dcm"));
    // Both the delivery and the forwarding must be over before the memory is read, or the peak
    // would leave out part of the work.
    QVERIFY2(waitUntil([&] { return QFile::exists(place) && filesBelow(dir.path() + "/state/to-forward").isEmpty(); }),
             qPrintable(node.log()));
    // The pixel data is the last element, so the end of the file is the end of the pixels.
    // Comparing the last mebibyte shows a cut or shifted tail without loading the whole file.
    const auto lastMebibyte = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) && file.seek(file.size() - (1 << 20)) ? file.read(1 << 20) : QByteArray();
    };
    // Also guards the next comparison, because lastMebibyte returns an empty array on failure and
    // two failures would compare equal.
    QVERIFY(QFileInfo(place).size() > kPixelBytes);
    QVERIFY(lastMebibyte(place) == lastMebibyte(sent + "/large.dcm"));
    // Received, flushed, handed to the worker, delivered and forwarded: none of it held whole.
    const std::uint64_t peak = peakMemoryOf(node.pid());
    qInfo("the node's peak resident memory: %llu MiB for an instance of %u MiB",
          static_cast<unsigned long long>(peak >> 20), kPixelBytes >> 20);
    QVERIFY(peak > 0);
    // The bound is 1 GiB / 4 = 256 MiB, so holding the instance whole even once would break it.
    QVERIFY(peak < kPixelBytes / 4);
}

// Each refused with its reason, in one association that goes on to take the last.
void NodeTest::commandAndDataSetMustAgree() {
    QTemporaryDir dir;
    const QString output = dir.path() + "/out";
    NodeUnderTest node(dir.path(), {"--allow-ae", "STORESCU", "--output-folder", output});
    QVERIFY2(node.port() != 0, qPrintable(node.log()));
    const std::string instance = "1.2.826.0.1.3680043.9.7777.11.1";
    const fixtures::RawStore agreeing = storeOf(dir.path(), instance);

    struct Case {
        fixtures::RawStore store;
        std::uint16_t status;
        QString comment;
    };
    // Every case starts as the agreeing store with a refusal expected. The first four then change
    // one field of the command each, and the last is made the one that is accepted.
    std::vector<Case> cases(5, {agreeing, 0xC000, {}});
    cases[0].store.sopInstance = "1.2.826.0.1.3680043.9.7777.11.2";
    cases[0].comment = "its SOP Instance UID is not the command's";
    cases[1].store.sopClass = UID_CTImageStorage;
    cases[1].comment = "its SOP Class UID is not the command's";
    // The explicit length of 2 keeps the NUL and the 9 behind it. Read as a C string, this UID
    // would end at the NUL and look the same as the data set's, so the node has to look at its
    // full length.
    cases[2].store.sopInstance = instance + std::string("\0" "9", 2);
    cases[2].comment = "the command's SOP Class or Instance UID is not a UID";
    // Two dots in a row leave an empty component, which a UID may not have.
    cases[3].store.sopInstance = "1.2..826";
    cases[3].comment = cases[2].comment;
    // The accepted store comes last, so its success shows that the association outlived four
    // refusals.
    cases[4] = {agreeing, 0x0000, {}};
    std::vector<fixtures::RawStore> stores;
    for (const Case& each : cases) stores.push_back(each.store);

    const std::vector<fixtures::StoreAnswer> answers = fixtures::sendRawStores(node.port(), stores);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        QVERIFY2(answers[i].answered, qPrintable(node.log()));
        QCOMPARE(answers[i].status, cases[i].status);
        QCOMPARE(QString::fromStdString(answers[i].errorComment), cases[i].comment);
    }
    // Exactly one file may arrive. A refused store that was delivered all the same would bring the
    // count above one.
    QVERIFY(waitUntil([&] { return filesBelow(output).size() == 1; }));
    QCOMPARE(instancesIn(output).count(instance), std::size_t(1));
}

// A file-size limit stands for the full disk: the write fails with EFBIG as with ENOSPC.
void NodeTest::fullSpoolIsAnsweredAndTheAssociationGoesOn() {
    QTemporaryDir dir;
    const QString output = dir.path() + "/out";
    // 4 MiB, which leaves ample room for the small instance.
    const rlim_t limit = 4 << 20;
    NodeUnderTest node(dir.path(), {"--allow-ae", "STORESCU", "--output-folder", output}, [limit] {
        // Soft and hard limit are set alike. Going past the limit raises SIGXFSZ, which ends a
        // process by default, so the write returns EFBIG only to a process that ignores or handles
        // that signal.
        const rlimit bound{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &bound);
    });
    QVERIFY2(node.port() != 0, qPrintable(node.log()));
    fixtures::RawStore large = storeOf(dir.path(), "1.2.826.0.1.3680043.9.7777.12.1");
    // Adds 8 MiB, twice the limit, so the receive fails partway. The tag's group 7FE1 lies after
    // that of the pixel data, which keeps the elements in ascending order.
    large.dataSet += otherBytes(0x7fe1, 0x1010, 2 * limit);
    const fixtures::RawStore small = storeOf(dir.path(), "1.2.826.0.1.3680043.9.7777.12.2");

    const std::vector<fixtures::StoreAnswer> answers = fixtures::sendRawStores(node.port(), {large, small});
    QVERIFY2(answers[0].answered && answers[1].answered, qPrintable(node.log()));
    QCOMPARE(answers[0].status, std::uint16_t(0xA700));
    QCOMPARE(QString::fromStdString(answers[0].errorComment), QString("no space left to receive it"));
    QCOMPARE(answers[1].status, std::uint16_t(0x0000));
    QVERIFY(waitUntil([&] { return instancesIn(output).count(small.sopInstance) == 1; }));
    // The part of the large instance that was written before the failure must have been removed
    // too.
    QVERIFY(filesBelow(dir.path() + "/state/spool").isEmpty());
}

// Kept apart, each, and gone once the sender's next try is taken.
void NodeTest::refusedReceivesLeaveTheQuarantineOnceTaken() {
    QTemporaryDir dir;
    NodeUnderTest node(dir.path(), {"--allow-ae", "STORESCU", "--output-folder", dir.path() + "/out"});
    QVERIFY2(node.port() != 0, qPrintable(node.log()));
    const std::string instance = "1.2.826.0.1.3680043.9.7777.13.1";
    fixtures::RawStore malformed = storeOf(dir.path(), instance);
    malformed.dataSet = dataSetEndingEarly(instance);
    // The same data set is sent twice under the same UID, and the second copy must not replace the
    // first, so two entries are expected.
    for (int time = 0; time < 2; ++time) QCOMPARE(fixtures::sendRawStore(node.port(), malformed).status, std::uint16_t(0xC000));
    QCOMPARE(fixtures::quarantinedAs(dir.path() + "/state", instance).size(), 2);

    QCOMPARE(fixtures::sendRawStore(node.port(), storeOf(dir.path(), instance)).status, std::uint16_t(0x0000));
    // Checked straight after the answer without waiting, so the node has to clear the old entries
    // before it reports success.
    QVERIFY2(fixtures::quarantinedAs(dir.path() + "/state", instance).isEmpty(), qPrintable(node.log()));
    // Looks at the files themselves, so a .reason left without its .dcm would fail here as well.
    QVERIFY(filesBelow(dir.path() + "/state/quarantine").isEmpty());
}

// 1 MiB that inflates to 1 GiB, to a worker bound to less: refused, and the node goes on.
void NodeTest::tooLargeToInflateIsRefused() {
#ifdef LORVANE_SANITIZED
    QSKIP("the sanitizer's shadow memory rules out an address-space bound");
#endif
    QTemporaryDir dir;
    // The worker's bound of 256 is well below the 1 GiB that the data set inflates to.
    NodeUnderTest node(dir.path(), {"--allow-ae", "STORESCU", "--output-folder", dir.path() + "/out", "--worker-memory", "256"});
    QVERIFY2(node.port() != 0, qPrintable(node.log()));
    const QString deflated = dir.path() + "/deflated.dcm";
    fixtures::writeDeflatedImage(deflated.toStdString(), std::uint32_t{1} << 30);
    fixtures::RawStore store = storeOf(dir.path(), "1.2.826.0.1.3680043.9.7777.14.1");
    // storeOf names the plain explicit syntax. The command has to name the deflated one, or the
    // compressed bytes would be parsed as elements.
    store.transferSyntax = UID_DeflatedExplicitVRLittleEndianTransferSyntax;
    store.dataSet = dataSetOf(deflated);
    // A deflated stream can have an odd length, but a DICOM data set is sent with an even one, so
    // a NUL is added after the end of the stream.
    if (store.dataSet.size() % 2) store.dataSet += '\0';
    const fixtures::StoreAnswer answer = fixtures::sendRawStore(node.port(), store);
    QVERIFY2(answer.answered, qPrintable(node.log()));
    QCOMPARE(answer.status, std::uint16_t(0xA700));
    QCOMPARE(QString::fromStdString(answer.errorComment), QString("too large to hold in memory"));
    // An ordinary instance right after it shows that the node can still clean once a worker has
    // run out of memory.
    QCOMPARE(fixtures::sendRawStore(node.port(), storeOf(dir.path(), "1.2.826.0.1.3680043.9.7777.14.2")).status,
             std::uint16_t(0x0000));
}

void NodeTest::outputFolderIsMadeOrTheNodeDoesNotStart_data() {
    QTest::addColumn<QString>("below");  // the output folder, below the test's folder
    QTest::addColumn<bool>("starts");

    QTest::newRow("missing: made") << "out" << true;
    QTest::newRow("below a file: refused") << "file/out" << false;
}

void NodeTest::outputFolderIsMadeOrTheNodeDoesNotStart() {
    QFETCH(QString, below);
    QFETCH(bool, starts);
    QTemporaryDir dir;
    // An ordinary file named "file" stands where the second row needs a folder, so making
    // "file/out" fails with "Not a directory". The first row doesn't touch it.
    QFile file(dir.path() + "/file");
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QString output = dir.path() + "/" + below;
    NodeUnderTest node(dir.path(), {"--allow-ae", "STORESCU", "--output-folder", output});
    // The node either reports a port or never gets one, so a port of 0 is the expected result of
    // the refused row.
    QCOMPARE(node.port() != 0, starts);
    if (starts) {
        QVERIFY(QFileInfo(output).isDir());
        return;
    }
    QVERIFY(waitUntil([&] { return node.exitCode() == 1; }));
    // A failed start must be explained in exactly one line that names the folder and the system's
    // error.
    const QStringList lines = node.log().split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.front().contains(output + ": Not a directory"), qPrintable(lines.front()));
}

void NodeTest::statusTellsWhatWaits() {
    QTemporaryDir dir;
    fixtures::LoopbackPeer down({"false"});  // never listening: connections refused
    NodeUnderTest node(dir.path(), {"--allow-ae", "STORESCU", "--output-folder", dir.path() + "/out", "--forward-host",
                                    "127.0.0.1", "--forward-port", QString::number(down.port()), "--forward-ae", "PEER"});
    QVERIFY2(node.port() != 0, qPrintable(node.log()));
    fixtures::RawStore malformed = storeOf(dir.path(), "1.2.826.0.1.3680043.9.7777.15.1");
    malformed.dataSet = dataSetEndingEarly(malformed.sopInstance);
    // Two good instances and a malformed one last, which gives the two waiting and the one
    // quarantined that the status has to count.
    const std::vector<fixtures::StoreAnswer> answers = fixtures::sendRawStores(
        node.port(), {storeOf(dir.path(), "1.2.826.0.1.3680043.9.7777.15.2"), storeOf(dir.path(), "1.2.826.0.1.3680043.9.7777.15.3"), malformed});
    QCOMPARE(answers[2].status, std::uint16_t(0xC000));
    // The status is to show a last error, so a try to forward must have failed before it is asked.
    QVERIFY2(waitUntil([&] { return node.log().contains("retried"); }), qPrintable(node.log()));

    const QString state = dir.path() + "/state";
    // The same lines are expected twice, first beside the running node and then after it has
    // stopped, so the status has to come from the state folder and not from a live process.
    for (const bool running : {true, false}) {
        const ToolRun status = runTool(LORVANE_NODE_PATH, {"--state", state, "--status"});
        QCOMPARE(status.exitCode, 0);
        // The times vary, so only the "20" that begins the year is matched.
        for (const QString& line : {QString("to-forward: 2 waiting to be forwarded, the oldest received 20"),
                                    QString("to-folder: 0 waiting"), QString("quarantine: 1 kept"),
                                    QString("to-forward: last error 20"),
                                    QString("PEER at 127.0.0.1:%1").arg(down.port())})
            QVERIFY2(status.output.contains(line), qPrintable(line + " in\n" + status.output));
        // Stopping on request has to give exit code 0, and must not change what the second pass
        // reads.
        if (running) QCOMPARE(node.stop(), 0);
    }
    // Asking about a folder that does not exist is an error, and the question must not create it.
    QCOMPARE(runTool(LORVANE_NODE_PATH, {"--state", dir.path() + "/missing", "--status"}).exitCode, 1);
    QVERIFY(!QFileInfo::exists(dir.path() + "/missing"));
}

// The README's way to send: dcmsend proposes each file's own transfer syntax.
void NodeTest::readmeExampleSendsCompressedFilesAsTheyAre() {
    QTemporaryDir dir;
    const QString output = dir.path() + "/out";
    NodeUnderTest node(dir.path(), {"--allow-ae", "SCANNER1", "--output-folder", output});
    QVERIFY2(node.port() != 0, qPrintable(node.log()));
    QStringList compressed;
    // Encapsulated means that the pixel data is stored as compressed fragments. The syntax is
    // taken from the file as read.
    for (const QString& file : realFiles())
        if (DcmXfer(fixtures::load(file.toStdString())->getDataset()->getOriginalXfer()).isEncapsulated()) compressed << file;
    // Guards against a set of sample files that would leave the loop below with little or nothing
    // to check.
    QVERIFY(compressed.size() >= 2);

    const ToolRun sent = runTool("dcmsend", QStringList{"-aet", "SCANNER1", "-aec", "LORVANE", "127.0.0.1",
                                                        QString::number(node.port())} + compressed);
    QVERIFY2(sent.exitCode == 0, qPrintable(sent.output));
    for (const QString& file : compressed) {
        const QString place = placeOf(output, uidsOf(file));
        QVERIFY2(waitUntil([&] { return QFile::exists(place); }), qPrintable(node.log()));
        // Equal transfer syntaxes show that the instance was neither decompressed nor recompressed
        // between the sender and the output folder.
        QCOMPARE(fixtures::load(place.toStdString())->getDataset()->getOriginalXfer(),
                 fixtures::load(file.toStdString())->getDataset()->getOriginalXfer());
    }
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included after
// it because a class with Q_OBJECT defined in a .cpp needs its generated code in the same
// translation unit.
QTEST_GUILESS_MAIN(NodeTest)
#include "test_node.moc"
