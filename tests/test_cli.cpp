// lorvane-clean as a user runs it: outputs and exit status.
#include "support/cli_run.h"
#include "support/dicom_fixtures.h"
#include "support/worker_processes.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

class CliTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> source_;
    std::unique_ptr<QTemporaryDir> dest_;

private slots:
    void init() {
        source_ = std::make_unique<QTemporaryDir>();
        dest_ = std::make_unique<QTemporaryDir>();
        auto image = fixtures::makeImage();
        fixtures::save(*image, source_->filePath("a.ima").toStdString(), EXS_LittleEndianExplicit);
    }

    void reportsEachFailureAndTheCount_data() {
        QTest::addColumn<bool>("withBadFile");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::newRow("all saved") << false << 0 << "Done. 1 file(s) modified.\n";
        QTest::newRow("one not saved") << true << 1 << "Done. 1 file(s) modified.\n";
    }
    void reportsEachFailureAndTheCount() {
        QFETCH(bool, withBadFile);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        if (withBadFile) fixtures::writeBytes(source_->filePath("b.ima").toStdString(), "");

        const fixtures::CliRun result = fixtures::runLorvaneClean({source_->path(), dest_->path()});
        QCOMPARE(result.exitCode, exitCode);
        QCOMPARE(result.out, out);
        QCOMPARE(result.err.contains("Error saving file: " + dest_->filePath("b.ima") + "\n"), withBadFile);
        QVERIFY(QFile::exists(dest_->filePath("a.ima")));
    }

    void parallelRunGivesTheSequentialOutcome() {
        for (const char* name : {"b.ima", "d.ima"})
            QVERIFY(QFile::copy(source_->filePath("a.ima"), source_->filePath(name)));
        fixtures::writeBytes(source_->filePath("c.ima").toStdString(), "not an image");

        const fixtures::CliRun result =
            fixtures::runLorvaneClean({"--jobs", "3", source_->path(), dest_->path()});
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.out, QString("Done. 3 file(s) modified.\n"));
        QVERIFY(result.err.contains("Error saving file: " + dest_->filePath("c.ima") + "\n"));
        QCOMPARE(QDir(dest_->path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({"a.ima", "b.ima", "d.ima"}));
    }

    // The first entry is a pipe: its worker waits for a writer while the test interrupts.
    void interruptionFinishesTheRunningFileAndStartsNoOther() {
        QVERIFY(QFile::rename(source_->filePath("a.ima"), source_->filePath("b.ima")));
        const QByteArray pipe = source_->filePath("a.ima").toLocal8Bit();
        QVERIFY(::mkfifo(pipe.constData(), 0600) == 0);
        QProcess process;
        process.start(LORVANE_CLEAN_PATH, {"--jobs", "1", source_->path(), dest_->path()});
        QVERIFY(process.waitForStarted());
        const auto pid = static_cast<pid_t>(process.processId());

        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const pid_t worker : fixtures::workersOf(pid))
                    if (fixtures::isWaitingIn(worker, "wait_for_partner")) return true;
                return false;
            }(),
            60000);
        ::kill(pid, SIGINT);
        ::close(::open(pipe.constData(), O_WRONLY));  // lets the worker go on with a.ima
        QVERIFY(process.waitForFinished(60000));

        QCOMPARE(process.exitCode(), 130);
        QCOMPARE(QString(process.readAllStandardOutput()), QString("Done. 0 file(s) modified.\n"));
        QVERIFY(QDir(dest_->path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }

    void missingSourceFolderIsAFailure() {
        const fixtures::CliRun result =
            fixtures::runLorvaneClean({source_->filePath("missing"), dest_->path()});
        QCOMPARE(result.exitCode, 1);
        QVERIFY(result.err.contains("cannot read folder"));
        QCOMPARE(result.out, QString("Done. 0 file(s) modified.\n"));
    }

    void usage_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("help") << QStringList{"--help"} << 0;
        QTest::newRow("no folders") << QStringList{} << 2;
        QTest::newRow("one folder") << QStringList{"a"} << 2;
        QTest::newRow("three folders") << QStringList{"a", "b", "c"} << 2;
        QTest::newRow("empty folder name") << QStringList{"", "b"} << 2;
        QTest::newRow("unknown option") << QStringList{"--fast", "a", "b"} << 2;
        QTest::newRow("jobs without number") << QStringList{"a", "b", "--jobs"} << 2;
        QTest::newRow("zero jobs") << QStringList{"--jobs", "0", "a", "b"} << 2;
        QTest::newRow("jobs not a number") << QStringList{"--jobs=two", "a", "b"} << 2;
    }
    void usage() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        const fixtures::CliRun result = fixtures::runLorvaneClean(arguments);
        QCOMPARE(result.exitCode, exitCode);
        QVERIFY((exitCode == 0 ? result.out : result.err).contains("Usage: lorvane-clean"));
        QVERIFY(QDir(dest_->path()).isEmpty());
    }

    void versionIsOneLineOnStandardOutput() {
        const fixtures::CliRun result =
            fixtures::runLorvaneClean({"--version", source_->path(), dest_->path()});
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(QRegularExpression("^lorvane-clean \\d+(\\.\\d+)+\n$").match(result.out).hasMatch(),
                 qPrintable(result.out));
        QVERIFY(QDir(dest_->path()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(CliTest)
#include "test_cli.moc"
