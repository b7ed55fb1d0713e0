// lorvane-node over TLS, with the toolkit's clients and storescp as its peers on 127.0.0.1:
// only peers whose certificates it trusts get in or get instances, and settings it can't use
// stop it with the reason.
#include "support/loopback_storescp.h"
#include "support/node_instances.h"
#include "support/node_under_test.h"
#include "support/raw_peer.h"
#include "support/run_outputs.h"

#include <QTemporaryDir>
#include <QtTest>

using fixtures::NodeUnderTest;
using fixtures::runTool;
using fixtures::waitUntil;

// The certificates are made once in initTestCase() and then just read, so the tests and their rows
// share them. Each test gives its node a temporary folder of its own.
class NodeTlsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void onlyTrustedSendersGetIn_data();
    void onlyTrustedSendersGetIn();
    void silentConnectionsHoldUpNoTrustedSender();
    void forwardsOnlyToATrustedPeer_data();
    void forwardsOnlyToATrustedPeer();
    void unusableSettingsStopTheNode_data();
    void unusableSettingsStopTheNode();

private:
    // Gives a path whether or not the file exists; the row "no key file" relies on that.
    QString file(const QString& name) const { return certificates_.path() + "/" + name; }
    // The node's TLS settings: its certificate and key, the authority it trusts.
    QStringList nodeTls() const {
        return {"--tls-certificate", file("node.pem"), "--tls-private-key", file("node.key"), "--tls-trusted",
                file("ca.pem")};
    }
    // A toolkit client's TLS options, as the holder of a certificate the node trusts.
    QStringList senderTls() const { return {"+tls", file("sender.key"), file("sender.pem"), "+cf", file("ca.pem")}; }

    // Holds private keys too, and is removed with the test object.
    QTemporaryDir certificates_;
};

// An authority "ca" and certificates it signed for the node, a sender, a peer named by its
// address 127.0.0.1 and one named elsewhere; "stranger", signed by another authority, for
// 127.0.0.1 too; "encrypted.key", the node's key under a password.
void NodeTlsTest::initTestCase() {
    QVERIFY(certificates_.isValid());
    // QVERIFY2 returns from this lambda alone, so the commands after a failed one still run. The
    // failure is recorded all the same, and Qt Test runs no test after a failed initTestCase().
    const auto openssl = [](const QStringList& arguments) {
        const fixtures::ToolRun run = runTool("openssl", arguments);
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    };
    const auto authority = [&](const QString& name) {
        // With -x509 the request is signed with its own key, which makes a root certificate.
        // -nodes leaves the key without a password, so nothing stops to ask for one.
        openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", file(name + ".key"), "-out",
                 file(name + ".pem"), "-days", "2", "-subj", "/CN=" + name});
    };
    const auto signedBy = [&](const QString& name, const QString& signer, const QString& altName) {
        // The alternative name is put into the request here and reaches the certificate through
        // -copy_extensions below; without that option, signing would drop it.
        openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", file(name + ".key"), "-out", file(name + ".csr"),
                 "-subj", "/CN=" + name, "-addext", "subjectAltName=" + altName});
        openssl({"x509", "-req", "-in", file(name + ".csr"), "-copy_extensions", "copy", "-CA", file(signer + ".pem"),
                 "-CAkey", file(signer + ".key"), "-set_serial", "1", "-days", "2", "-out", file(name + ".pem")});
    };
    // The authorities come first, since signedBy() reads the signer's .pem and .key.
    authority("ca");
    authority("otherca");
    for (const char* name : {"node", "sender"}) signedBy(name, "ca", QString("DNS:") + name + ".example");
    signedBy("peer", "ca", "IP:127.0.0.1");
    // Signed by the trusted authority but for another host, so the name is the one thing the node
    // can refuse it for.
    signedBy("elsewhere", "ca", "DNS:elsewhere.example");
    // The reverse of "elsewhere": the right address under an authority the node doesn't trust.
    signedBy("stranger", "otherca", "IP:127.0.0.1");
    // It is the key that belongs to node.pem, so the password is what makes it unusable, not a
    // mismatch.
    openssl({"pkey", "-in", file("node.key"), "-aes256", "-passout", "pass:secret", "-out", file("encrypted.key")});
}

void NodeTlsTest::onlyTrustedSendersGetIn_data() {
    QTest::addColumn<QStringList>("nodeArguments");
    QTest::addColumn<QStringList>("echoTls");
    QTest::addColumn<bool>("accepted");

    // A client that uses TLS and checks the node's certificate, but shows none of its own.
    const QStringList anonymous{"+tla", "+cf", file("ca.pem")};
    QTest::newRow("trusted certificate") << QStringList() << senderTls() << true;
    QTest::newRow("no TLS") << QStringList() << QStringList() << false;
    // This client still trusts ca.pem and so accepts the node; the refusal has to come from the
    // node's side.
    QTest::newRow("certificate of another authority")
        << QStringList() << QStringList{"+tls", file("stranger.key"), file("stranger.pem"), "+cf", file("ca.pem")}
        << false;
    QTest::newRow("no certificate") << QStringList() << anonymous << false;
    // The same client as in the row above. The node's setting alone turns the expected result
    // round.
    QTest::newRow("no certificate, where senders may come without one")
        << QStringList{"--tls-sender-certificate", "optional"} << anonymous << true;
}

void NodeTlsTest::onlyTrustedSendersGetIn() {
    QFETCH(QStringList, nodeArguments);
    QFETCH(QStringList, echoTls);
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    // A row's own arguments come last, after the TLS settings all rows share.
    NodeUnderTest node(dir.path(), QStringList{"--allow-ae", "ECHOSCU", "--output-folder", dir.path(), "--tls", "on"} +
                                       nodeTls() + nodeArguments);
    QVERIFY2(node.port() != 0, qPrintable(node.log()));
    QVERIFY(node.log().contains("TLS only"));

    const auto echoWith = [&](const QStringList& tls) {
        return runTool("echoscu", tls + fixtures::callingNode("ECHOSCU") + QStringList{"127.0.0.1", QString::number(node.port())});
    };
    const fixtures::ToolRun echo = echoWith(echoTls);
    // Comparing the two truth values fails the row both ways: when a trusted sender is turned away
    // and when an untrusted one gets in.
    QVERIFY2((echo.exitCode == 0) == accepted, qPrintable(echo.output + node.log()));
    // Refused or not, the node serves the next one.
    const fixtures::ToolRun next = echoWith(senderTls());
    QVERIFY2(next.exitCode == 0, qPrintable(next.output + node.log()));
}

// Connections that never begin their handshake, or stop in it, wait on their own.
void NodeTlsTest::silentConnectionsHoldUpNoTrustedSender() {
    QTemporaryDir dir;
    NodeUnderTest node(dir.path(), QStringList{"--allow-ae", "ECHOSCU", "--output-folder", dir.path(), "--tls", "on"} +
                                       nodeTls());
    QVERIFY2(node.port() != 0, qPrintable(node.log()));
    // This one connects and sends nothing at all.
    fixtures::RawPeer silent(node.port());
    fixtures::RawPeer stopped(node.port());
    // The length is given because the fifth byte is zero: built from the literal alone, the string
    // would end after four bytes.
    QVERIFY(stopped.send(std::string("\x16\x03\x01\x02\x00\x01", 6)));  // a ClientHello's first bytes

    const fixtures::ToolRun echo = runTool(
        "echoscu", senderTls() + fixtures::callingNode("ECHOSCU") + QStringList{"127.0.0.1", QString::number(node.port())});
    QVERIFY2(echo.exitCode == 0, qPrintable(echo.output + node.log()));
    // Both connections must still be open after the echo. Had the node dropped them first, the
    // echo would not show that it serves others while they wait.
    QVERIFY(silent.stillOpen() && stopped.stillOpen());
}

void NodeTlsTest::forwardsOnlyToATrustedPeer_data() {
    // The column holds the stem of a file name: "peer" stands for peer.key and peer.pem.
    QTest::addColumn<QString>("peerCertificate");
    QTest::addColumn<bool>("delivered");

    QTest::newRow("peer the node trusts") << "peer" << true;
    QTest::newRow("peer of another authority") << "stranger" << false;
    QTest::newRow("trusted certificate of another host") << "elsewhere" << false;
}

// Received over TLS, forwarded over TLS: what the peer gets is the folder output's instance.
void NodeTlsTest::forwardsOnlyToATrustedPeer() {
    QFETCH(QString, peerCertificate);
    QFETCH(bool, delivered);
    QTemporaryDir dir;
    const QString output = dir.path() + "/out", forwarded = dir.path() + "/forwarded";
    QVERIFY(QDir().mkpath(output) && QDir().mkpath(forwarded));
    // The peer trusts ca.pem, which signed the node's certificate, so in each row delivery depends
    // on what the node makes of the peer's certificate.
    fixtures::LoopbackStorescp peer(forwarded, "DEST",
                                    {"+tls", file(peerCertificate + ".key"), file(peerCertificate + ".pem"), "+cf",
                                     file("ca.pem")});
    // Started before the node, so that the peer is there for the first attempt to forward.
    peer.start();
    // The same certificate, key and authority serve both directions: towards senders and towards
    // the peer. The short longest wait brings a retry soon enough for the test to see it.
    NodeUnderTest node(dir.path(), QStringList{"--allow-ae", "STORESCU", "--output-folder", output, "--forward-host",
                                               "127.0.0.1", "--forward-port", QString::number(peer.port()),
                                               "--forward-ae", peer.aeTitle(), "--longest-retry-wait", "1", "--tls",
                                               "on", "--forward-tls", "on"} +
                                       nodeTls());
    QVERIFY2(node.port() != 0, qPrintable(node.log()));

    const QStringList files = fixtures::realFiles().mid(0, 4);
    fixtures::storeAll(node.port(), files, "STORESCU", senderTls());
    const auto inOutput = [&] { return fixtures::instancesIn(output); };
    // Asked in the refused rows too: an untrusted peer must not keep instances from the folder
    // output.
    QVERIFY2(waitUntil([&] { return inOutput().size() == std::size_t(files.size()); }), qPrintable(node.log()));

    if (!delivered) {
        // Waits until an attempt has failed. Before that, an empty folder at the peer would prove
        // nothing, as the node might not have tried yet.
        QVERIFY2(waitUntil([&] { return node.log().contains("retried"); }), qPrintable(node.log()));
        QVERIFY(fixtures::filesBelow(forwarded).isEmpty());
        // A refused peer loses nothing: all four files still wait to be forwarded.
        QCOMPARE(fixtures::filesBelow(dir.path() + "/state/to-forward").size(), files.size());
        return;
    }
    // An empty queue is the sign that forwarding is over, so the peer's folder is read after it.
    QVERIFY2(waitUntil([&] { return fixtures::filesBelow(dir.path() + "/state/to-forward").isEmpty(); }),
             qPrintable(node.log()));
    const auto arrived = fixtures::instancesIn(forwarded);
    QCOMPARE(arrived.size(), std::size_t(files.size()));
    // The count is compared above, so finding each instance of the folder output here means the
    // two sets are the same.
    for (const auto& [instance, path] : inOutput()) {
        QVERIFY2(arrived.count(instance), instance.c_str());
        // The data sets are compared rather than the files' bytes, as two programs wrote the files
        // and their headers may differ.
        QVERIFY2(fixtures::dataSetOf(arrived.at(instance)) == fixtures::dataSetOf(path), instance.c_str());
    }
}

void NodeTlsTest::unusableSettingsStopTheNode_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("reason");

    // Ends with the option --tls-private-key and no value; each row that uses it adds the key
    // file.
    const QStringList withCertificate{"--tls", "on", "--tls-certificate", file("node.pem"), "--tls-trusted",
                                      file("ca.pem"), "--tls-private-key"};
    // Both files are good and both come from the trusted authority, but they don't belong
    // together. The rows with status 1 have a file that can't be used, those with 2 have settings
    // that don't fit together.
    QTest::newRow("key of another certificate")
        << withCertificate + QStringList{file("sender.key")} << 1 << "not the key of " + file("node.pem");
    // The reason is matched up to the file's name and a colon; the text that follows is left open.
    QTest::newRow("key under a password") << withCertificate + QStringList{file("encrypted.key")} << 1
                                          << file("encrypted.key") + ": ";
    QTest::newRow("no key file") << withCertificate + QStringList{file("missing.key")} << 1
                                 << file("missing.key") + ": ";
    QTest::newRow("no trusted certificates")
        << QStringList{"--tls", "on", "--tls-certificate", file("node.pem"), "--tls-private-key", file("node.key")}
        << 2 << "TLS needs tls_certificate, tls_private_key and tls_trusted";
    // The TLS files are complete here, so the one thing amiss is that no peer to forward to is
    // set.
    QTest::newRow("forward TLS without forwarding") << QStringList{"--forward-tls", "on"} + nodeTls() << 2
                                                    << "forward_tls needs forwarding";
}

void NodeTlsTest::unusableSettingsStopTheNode() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    NodeUnderTest node(dir.path(), QStringList{"--allow-ae", "STORESCU", "--output-folder", dir.path()} + arguments);
    // Port 0 is how the fixture tells that the node never came to listen.
    QCOMPARE(node.port(), std::uint16_t(0));
    QCOMPARE(node.exitCode(), exitCode);
    QVERIFY2(node.log().contains(reason), qPrintable(node.log()));
    QVERIFY(!QFileInfo::exists(dir.path() + "/state/spool"));  // stopped before anything was made
}

QTEST_GUILESS_MAIN(NodeTlsTest)
#include "test_node_tls.moc"
