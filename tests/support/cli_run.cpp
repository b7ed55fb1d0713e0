#include "cli_run.h"

#include <QProcess>
#include <QtTest>

namespace fixtures {

CliRun runLorvaneClean(const QStringList& arguments, const std::function<void()>& inChild, const QString& program) {
    QProcess process;
    if (inChild) process.setChildProcessModifier(inChild);
    process.start(program, arguments);
    if (!process.waitForFinished(120000)) QTest::qFail("did not finish", __FILE__, __LINE__);
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

}  // namespace fixtures
