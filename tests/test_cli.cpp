// lorvane-clean as a user runs it: outputs and exit status.
#include "support/cli_run.h"
#include "support/dicom_fixtures.h"
#include "support/worker_processes.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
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

    void allSavedExitsWithZero() {
        const fixtures::CliRun result = fixtures::runLorvaneClean({source_->path(), dest_->path()});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, QString("Done. 1 file(s) modified.\n"));
        QCOMPARE(result.err, QString());
        QVERIFY(QFile::exists(dest_->filePath("a.ima")));
    }

    // One line per file not saved, in the order of the names, each saying why.
    void eachFileNotSavedIsToldWithItsReason() {
        const std::string whole = fixtures::readBytes(source_->filePath("a.ima").toStdString());
        fixtures::writeBytes(source_->filePath("b.ima").toStdString(), "This is a text file.\n");
        fixtures::writeBytes(source_->filePath("c.ima").toStdString(), whole.substr(0, whole.size() - 100));
        // (0008,0016) UI "1.2" then (0010,0010) PN "A^B", implicit VR big endian.
        fixtures::writeBytes(source_->filePath("d.ima").toStdString(),
                             std::string("\x00\x08\x00\x16\x00\x00\x00\x04" "1.2\0"
                                         "\x00\x10\x00\x10\x00\x00\x00\x04" "A^B ", 24));
        QVERIFY(QFile::copy(source_->filePath("a.ima"), source_->filePath("e.ima")));
        QVERIFY(QDir(dest_->path()).mkdir("e.ima"));

        const fixtures::CliRun result = fixtures::runLorvaneClean({"--jobs", "2", source_->path(), dest_->path()});
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.out, QString("Done. 1 file(s) modified.\n"));
        const QString error = "Error saving file: " + dest_->path();
        const QStringList ours = result.err.split('\n').filter(QRegularExpression("^Error"));  // not the toolkit's
        QCOMPARE(ours, QStringList({error + "/b.ima (not a DICOM file)",
                                    error + "/c.ima (not a whole DICOM file: ends inside its pixel data)",
                                    error + "/d.ima (its transfer syntax can't be written)",
                                    error + "/e.ima (a folder is in the way at the destination)"}));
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
        QVERIFY(result.err.contains("Error saving file: " + dest_->filePath("c.ima") + " (not a DICOM file)\n"));
        QCOMPARE(QDir(dest_->path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({"a.ima", "b.ima", "d.ima"}));
    }

    // The worker is held still mid-run; the signal (to the program, or to its whole process
    // group as a service manager sends it) lets the file in hand finish, and no other start.
    void interruptionFinishesTheRunningFileAndStartsNoOther_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("toGroup");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("Ctrl-C") << SIGINT << false << 130;
        QTest::newRow("Ctrl-C to the group") << SIGINT << true << 130;
        QTest::newRow("SIGTERM") << SIGTERM << false << 143;
        QTest::newRow("SIGTERM to the group") << SIGTERM << true << 143;
    }
    void interruptionFinishesTheRunningFileAndStartsNoOther() {
        QFETCH(int, signal);
        QFETCH(bool, toGroup);
        QFETCH(int, exitCode);
        constexpr int kFiles = 2000;
        for (int i = 1; i < kFiles; ++i)
            QVERIFY(QFile::copy(source_->filePath("a.ima"), source_->filePath(QString("f%1.ima").arg(i))));
        QProcess process;
        process.setChildProcessModifier([] { ::setpgid(0, 0); });
        process.start(LORVANE_CLEAN_PATH, {"--jobs", "1", source_->path(), dest_->path()});
        QVERIFY(process.waitForStarted());
        const auto pid = static_cast<pid_t>(process.processId());
        std::vector<pid_t> workers;
        QElapsedTimer waited;
        waited.start();
        while ((workers = fixtures::workersOf(pid)).empty() && waited.elapsed() < 60000) QThread::usleep(200);
        QVERIFY(!workers.empty());
        ::kill(workers[0], SIGSTOP);
        const auto writtenBefore = QDir(dest_->path()).entryList(QDir::Files).size();
        ::kill(toGroup ? -pid : pid, signal);
        ::kill(workers[0], SIGCONT);
        QVERIFY(process.waitForFinished(60000));

        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), exitCode);
        const auto written = QDir(dest_->path()).entryList(QDir::Files | QDir::Hidden).size();  // no temporary file
        QVERIFY2(written > writtenBefore && written <= writtenBefore + 2, qPrintable(QString::number(written)));
        QVERIFY(written < kFiles);
        QCOMPARE(QString(process.readAllStandardOutput()), QString("Done. %1 file(s) modified.\n").arg(written));
        QVERIFY(!process.readAllStandardError().contains("Error saving file"));
    }

    // Standard output and error lead to pipes nobody reads any more: lines are lost, files not.
    void closedPipesLoseNoFile() {
        fixtures::writeBytes(source_->filePath("0.ima").toStdString(), "not an image");  // an error line first
        for (const char* name : {"b.ima", "c.ima"})
            QVERIFY(QFile::copy(source_->filePath("a.ima"), source_->filePath(name)));
        const fixtures::CliRun result =
            fixtures::runLorvaneClean({"--jobs", "1", source_->path(), dest_->path()}, [] {
                int unread[2];
                if (::pipe(unread) != 0) ::_exit(99);
                ::close(unread[0]);
                ::dup2(unread[1], 1);
                ::dup2(unread[1], 2);
            });
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(QDir(dest_->path()).entryList(QDir::Files | QDir::Hidden), QStringList({"a.ima", "b.ima", "c.ima"}));
    }

    void missingSourceFolderIsAFailure() {
        const fixtures::CliRun result =
            fixtures::runLorvaneClean({source_->filePath("missing"), dest_->path()});
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.err, "lorvane-clean: Cannot read folder: " + source_->filePath("missing") + "\n");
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
