#include "cli_run.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <unistd.h>

namespace fixtures {

CliRun runLorvaneClean(const QStringList& arguments, const std::function<void()>& inChild, const QString& program) {
    QProcess process;
    if (inChild) process.setChildProcessModifier(inChild);
    process.start(program, arguments);
    if (!process.waitForFinished(120000)) QTest::qFail("did not finish", __FILE__, __LINE__);
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

void dropPrivilegesIfRoot() {
    constexpr uid_t kNobody = 65534;
    if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(kCannotDropPrivileges);
}

QString reachableLorvaneClean(const QString& folder) {
    const QString bin = folder + "/bin";
    if (!QDir().mkpath(bin)) QTest::qFail("can't make the folder for the copies", __FILE__, __LINE__);
    const QString built = QFileInfo(LORVANE_CLEAN_PATH).absolutePath();
    for (const char* program : {"lorvane-clean", "lorvane-worker"})
        if (!QFile::copy(built + "/" + program, bin + "/" + program))
            QTest::qFail("can't copy the programs", __FILE__, __LINE__);
    return bin + "/lorvane-clean";
}

}  // namespace fixtures
