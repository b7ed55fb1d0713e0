// lorvane-node under a service manager: it tells the socket $NOTIFY_SOCKET names READY=1
// once it listens and STOPPING=1 when told to stop, nothing when it can't start, and it
// serves on when that socket can't be reached.
#include "support/node_under_test.h"

#include "clean/public/unique_fd.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstddef>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

using fixtures::NodeUnderTest;
using fixtures::waitUntil;

namespace {

// A datagram socket bound where a NOTIFY_SOCKET value names: a path, or "@name" (abstract).
class NotifySocket {
public:
    // The socket is opened in the initializer and bound in the body. A failed bind is kept in
    // bound_ rather than thrown, so a test has to check bound() before it trusts an empty next().
    explicit NotifySocket(const QByteArray& name) : socket_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.constData(), name.size());
        // The '@' is copied with the rest and then overwritten: an abstract address starts with a
        // zero byte where the name shows '@'.
        if (name.startsWith('@')) address.sun_path[0] = '\0';
        // The length covers just the name's own bytes. Every byte within it is part of an abstract
        // name, so passing sizeof address would bind another name, one with trailing zeros.
        const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
        bound_ = ::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), size) == 0;
    }
    bool bound() const { return bound_; }

    // The next datagram, waiting up to patience for it; empty if none came.
    QByteArray next(std::chrono::milliseconds patience) const {
        pollfd wait{socket_.get(), POLLIN, 0};
        // A timeout gives 0 and an error -1, and both come back as an empty array. With a patience
        // of 0, poll() reports what is already queued and doesn't wait.
        if (::poll(&wait, 1, static_cast<int>(patience.count())) != 1) return {};
        char datagram[256];
        const ssize_t size = ::recv(socket_.get(), datagram, sizeof datagram, 0);
        return size > 0 ? QByteArray(datagram, static_cast<int>(size)) : QByteArray();
    }

private:
    lorvane::UniqueFd socket_;
    bool bound_ = false;
};

// lorvane-node started with NOTIFY_SOCKET set to name.
std::unique_ptr<NodeUnderTest> startNotifying(const QByteArray& name, const QString& folder,
                                              const QStringList& arguments) {
    // A child process takes its environment when it starts, so the variable is set around the
    // node's construction and gone again before the test starts another program.
    qputenv("NOTIFY_SOCKET", name);
    auto node = std::make_unique<NodeUnderTest>(folder, arguments);
    qunsetenv("NOTIFY_SOCKET");
    return node;
}

}  // namespace

// The test stands in for the service manager: it binds the socket first, then starts the node,
// then reads what was sent.
class NodeServiceTest : public QObject {
    Q_OBJECT

private slots:
    void readyWhenListeningStoppingWhenStopped_data();
    void readyWhenListeningStoppingWhenStopped();
    void nodeThatCannotStartIsNeverReady();
    void unreachableSocketIsSaidAndServingGoesOn();
};

void NodeServiceTest::readyWhenListeningStoppingWhenStopped_data() {
    QTest::addColumn<bool>("abstract");
    QTest::newRow("socket file") << false;
    QTest::newRow("abstract socket") << true;
}

void NodeServiceTest::readyWhenListeningStoppingWhenStopped() {
    QFETCH(bool, abstract);
    QTemporaryDir dir;
    // Abstract names aren't kept apart by a temporary folder, so the process id keeps two runs of
    // this test from binding the same one.
    const QByteArray name =
        abstract ? "@lorvane-notify-" + QByteArray::number(::getpid()) : QFile::encodeName(dir.path() + "/notify");
    const NotifySocket manager(name);
    QVERIFY(manager.bound());
    const auto node = startNotifying(name, dir.path(), {"--allow-ae", "STORESCU", "--output-folder", dir.path()});
    QVERIFY2(node->port() != 0, qPrintable(node->log()));
    QCOMPARE(manager.next(fixtures::kPatience), QByteArray("READY=1"));
    // Nothing more for 200 ms shows that READY=1 isn't repeated and that STOPPING=1 doesn't come
    // before the node is told to stop.
    QCOMPARE(manager.next(std::chrono::milliseconds(200)), QByteArray());

    QCOMPARE(node->stop(), 0);
    // No wait is needed: a datagram sent before stop() returned is already in the socket's queue.
    QCOMPARE(manager.next(std::chrono::milliseconds(0)), QByteArray("STOPPING=1"));
}

void NodeServiceTest::nodeThatCannotStartIsNeverReady() {
    QTemporaryDir dir;
    const QByteArray name = QFile::encodeName(dir.path() + "/notify");
    const NotifySocket manager(name);
    QVERIFY(manager.bound());
    QFile file(dir.path() + "/file");
    QVERIFY(file.open(QIODevice::WriteOnly));  // in the way of the output folder
    const auto node = startNotifying(name, dir.path(), {"--output-folder", dir.path() + "/file/output"});
    QCOMPARE(node->port(), std::uint16_t(0));
    QCOMPARE(node->exitCode(), 1);
    // This is read after the exit status, when the node can send nothing more, so an empty result
    // is final.
    QCOMPARE(manager.next(std::chrono::milliseconds(0)), QByteArray());
}

void NodeServiceTest::unreachableSocketIsSaidAndServingGoesOn() {
    QTemporaryDir dir;
    // Nothing is ever bound at this path, so the node has a name to send to but nobody behind it.
    const QString nobody = dir.path() + "/nobody";
    const auto node = startNotifying(QFile::encodeName(nobody), dir.path(),
                                     {"--allow-ae", "STORESCU", "--output-folder", dir.path()});
    QVERIFY2(node->port() != 0, qPrintable(node->log()));
    // The log is polled, because the line about the socket may come after the port is known.
    QVERIFY(waitUntil([&] { return node->log().contains("NOTIFY_SOCKET " + nobody + ": "); }));
    const fixtures::ToolRun echo = fixtures::runTool(
        "echoscu", {"-aet", "STORESCU", "-aec", fixtures::kNodeAeTitle, "127.0.0.1", QString::number(node->port())});
    QVERIFY2(echo.exitCode == 0, qPrintable(echo.output + node->log()));
}

QTEST_GUILESS_MAIN(NodeServiceTest)
#include "test_node_service.moc"
