/*
 * Runs lorvane-clean for the tests and collects its exit status and output, through pipes or on a
 * pseudo-terminal. dropPrivilegesIfRoot fits the inChild argument of runLorvaneClean, and the path
 * from reachableLorvaneClean its program argument.
 */
#include "cli_run.h"

#include "argument_vector.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace fixtures {

CliRun runLorvaneClean(const QStringList& arguments, const std::function<void()>& inChild, const QString& program) {
    QProcess process;
    // Runs in the forked child before exec, so inChild should keep to async-signal-safe calls.
    if (inChild) process.setChildProcessModifier(inChild);
    process.start(program, arguments);
    if (!process.waitForFinished(120000)) QTest::qFail("did not finish", __FILE__, __LINE__);
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

CliRun runLorvaneCleanOnTerminal(const QStringList& arguments) {
    // Built before the fork, so the child has nothing left to do but exec.
    ArgumentVector argv(QStringList{LORVANE_CLEAN_PATH} + arguments);
    termios raw{};
    ::cfmakeraw(&raw);  // lines end as written, with no carriage return added
    int terminal = -1;
    const pid_t child = ::forkpty(&terminal, nullptr, &raw, nullptr);
    if (child == 0) {
        ::execv(argv.data()[0], argv.data());
        ::_exit(127);
    }
    if (child < 0) QTest::qFail("no pseudo-terminal", __FILE__, __LINE__);
    QByteArray written;
    char chunk[4096];
    bool finished = true;
    for (;;) {  // until the terminal has no writer left (EIO)
        pollfd readable{terminal, POLLIN, 0};
        // The limit is two minutes without output, not two minutes for the whole run.
        if (::poll(&readable, 1, 120000) == 0) {
            ::kill(child, SIGKILL);
            finished = false;
            break;
        }
        const ssize_t got = ::read(terminal, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        written.append(chunk, got);
    }
    ::close(terminal);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!finished) QTest::qFail("did not finish", __FILE__, __LINE__);
    // -1 stands for a program ended by a signal; the error text is empty because the terminal
    // mixes both streams into one.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, QString::fromLocal8Bit(written), {}};
}

void dropPrivilegesIfRoot() {
    constexpr uid_t kNobody = 65534;
    // The group goes first: once the user id has changed, the process may no longer change its
    // group.
    if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(kCannotDropPrivileges);
}

QString reachableLorvaneClean(const QString& folder) {
    const QString bin = folder + "/bin";
    if (!QDir().mkpath(bin)) QTest::qFail("can't make the folder for the copies", __FILE__, __LINE__);
    const QString built = QFileInfo(LORVANE_CLEAN_PATH).absolutePath();
    // Both programs go side by side into one folder, as they were built. QFile::copy won't
    // overwrite, so a folder already filled this way fails.
    for (const char* program : {"lorvane-clean", "lorvane-worker"})
        if (!QFile::copy(built + "/" + program, bin + "/" + program))
            QTest::qFail("can't copy the programs", __FILE__, __LINE__);
    return bin + "/lorvane-clean";
}

}  // namespace fixtures
