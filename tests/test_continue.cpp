// lorvane-clean --continue after a run was killed or its files changed, and --checksums.
#include "support/cli_run.h"
#include "support/dicom_fixtures.h"
#include "support/run_outputs.h"
#include "support/worker_processes.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {

using fixtures::filesBelow;
using fixtures::readReport;

constexpr int kFolders = 3;
constexpr int kFilesPerFolder = 10;
const QString kNotDicom = "p1/not-dicom.ima";

// kFolders folders of kFilesPerFolder images, each with its own pixels, and one file that is
// not saved.
void makeTree(const QString& top) {
    for (int folder = 0; folder < kFolders; ++folder) {
        const QString path = top + QString("/p%1").arg(folder);
        QVERIFY(QDir().mkpath(path));
        for (int i = 0; i < kFilesPerFolder; ++i) {
            auto image = fixtures::makeImage("Doe^Jane", static_cast<Uint16>(folder * kFilesPerFolder + i + 1));
            fixtures::save(*image, (path + QString("/f%1.ima").arg(i)).toStdString(), EXS_LittleEndianExplicit);
        }
    }
    fixtures::writeBytes((top + "/" + kNotDicom).toStdString(), "This is a text file.\n");
}

// The files below top but those a killed run left in its staging folders.
QStringList copiesBelow(const QString& top) {
    QStringList files = filesBelow(top);
    files.removeIf([](const QString& file) { return file.contains("/.lorvane-") || file.startsWith(".lorvane-"); });
    return files;
}

void compareTrees(const QString& actual, const QString& expected) {
    QCOMPARE(copiesBelow(actual), filesBelow(expected));
    for (const QString& file : filesBelow(expected))
        QVERIFY2(fixtures::readBytes((actual + "/" + file).toStdString()) ==
                     fixtures::readBytes((expected + "/" + file).toStdString()),
                 qPrintable(file));
}

// Runs lorvane-clean in a process group of its own, which the preloaded shim stops (SIGSTOP)
// just before its at-th call named call; then holds its workers still and kills the whole
// group with SIGKILL, as a reboot or a job's time limit would. False if the run was not
// stopped there.
bool runKilledAt(const QStringList& arguments, const QString& call, int at) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_PRELOAD", LORVANE_IO_FAULT_SHIM);
    environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    environment.insert("LORVANE_FAULT_PROGRAM", "lorvane-clean");
    environment.insert("LORVANE_FAULT_CALL", call);
    environment.insert("LORVANE_FAULT_AT", QString::number(at));
    environment.insert("LORVANE_FAULT_ERRNO", "0");
    environment.insert("LORVANE_FAULT_STOP", "1");
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start(LORVANE_CLEAN_PATH, arguments);
    if (!process.waitForStarted()) return false;
    const auto pid = static_cast<pid_t>(process.processId());
    QElapsedTimer waited;
    waited.start();
    while (fixtures::processState(pid) != 'T' && process.state() == QProcess::Running && waited.elapsed() < 60000)
        QThread::usleep(200);
    for (const pid_t worker : fixtures::workersOf(pid)) ::kill(worker, SIGSTOP);
    const bool stopped = fixtures::processState(pid) == 'T' && ::kill(-pid, SIGKILL) == 0;
    process.waitForFinished(60000);
    return stopped;
}

using Outcomes = std::vector<std::map<QString, QString>>;

// The records of a report, run by run: each run's outcomes by source path.
Outcomes outcomesByRun(const std::vector<QJsonObject>& lines) {
    Outcomes runs;
    for (const QJsonObject& line : lines) {
        if (line.contains("run")) runs.emplace_back();
        else if (line.contains("source") && !runs.empty()) runs.back()[line["source"].toString()] = line["outcome"].toString();
    }
    return runs;
}

struct Sha256Check {
    int exitCode;
    QString out;
};

// sha256sum -c list, run in folder.
Sha256Check checkSums(const QString& folder, const QString& list) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start("sha256sum", {"-c", list});
    if (!process.waitForFinished(60000)) QTest::qFail("sha256sum did not finish", __FILE__, __LINE__);
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput())};
}

}  // namespace

class ContinueTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> work_;
    QString source_, dest_, report_;

    QString path(const QString& name) const { return work_->filePath(name); }

    fixtures::CliRun runContinued(const QString& dest) {
        return fixtures::runLorvaneClean({"--continue", "--report", report_, source_, dest});
    }

private slots:
    void init() {
        work_ = std::make_unique<QTemporaryDir>();
        source_ = path("in");
        dest_ = path("out");
        report_ = path("r.jsonl");
    }

    // A run killed at a point (just before a copy's move, or before a line of the report:
    // the checksum list's line and the report's are flushed in turn, after the run's own
    // line), then continued, writes what a run never stopped writes: no copy is written twice,
    // none is missed, and the checksum list checks every copy.
    void killedRunContinuedEndsAsAnUnstoppedRun_data() {
        QTest::addColumn<int>("jobs");
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("at");
        QTest::newRow("before the first move") << 1 << "renameat2" << 1;
        QTest::newRow("before a move in the second folder") << 1 << "renameat2" << 14;
        QTest::newRow("before the last move") << 1 << "renameat2" << kFolders * kFilesPerFolder;
        QTest::newRow("moved, not reported") << 1 << "fflush" << 9;
        QTest::newRow("before a checksum line in the last folder") << 1 << "fflush" << 50;
        QTest::newRow("two jobs, before a move") << 2 << "renameat2" << 5;
        QTest::newRow("two jobs, before a report line") << 2 << "fflush" << 41;
    }
    void killedRunContinuedEndsAsAnUnstoppedRun() {
        QFETCH(int, jobs);
        QFETCH(QString, call);
        QFETCH(int, at);
        makeTree(source_);
        const QString unstopped = path("unstopped"), checksums = path("sums");
        QCOMPARE(fixtures::runLorvaneClean({"-r", source_, unstopped}).exitCode, 1);
        const QStringList options{"-r", "-j", QString::number(jobs), "--report", report_, "--checksums", checksums};

        QVERIFY(runKilledAt(options + QStringList{source_, dest_}, call, at));
        const auto firstRun = outcomesByRun(readReport(report_));
        QCOMPARE(firstRun.size(), std::size_t{1});
        const fixtures::CliRun continued =
            fixtures::runLorvaneClean(options + QStringList{"--continue", source_, dest_});
        QCOMPARE(continued.exitCode, 1);  // the file that is not DICOM

        compareTrees(dest_, unstopped);
        const auto runs = outcomesByRun(readReport(report_));
        QCOMPARE(runs.size(), std::size_t{2});
        QCOMPARE(runs[0], firstRun.front());  // appended to, not rewritten
        QCOMPARE(runs[1].size(), std::size_t{kFolders * kFilesPerFolder + 1});
        int alreadySaved = 0;
        for (const auto& [file, outcome] : runs[1]) {
            const QString before = runs[0].count(file) ? runs[0].at(file) : QString();
            const QString expected =
                file == kNotDicom ? "not-saved" : before == "saved" ? "already-saved" : "saved";
            QVERIFY2(outcome == expected, qPrintable(file + ": " + before + " then " + outcome));
            alreadySaved += outcome == "already-saved";
        }
        const QString summary = QString("lorvane-clean: %1 written").arg(kFolders * kFilesPerFolder - alreadySaved) +
                                (alreadySaved ? QString(", %1 already saved").arg(alreadySaved) : QString()) +
                                ", 1 not saved\n";
        QVERIFY2(continued.err.endsWith(summary), qPrintable(continued.err));
        const Sha256Check sums = checkSums(dest_, checksums);
        QCOMPARE(sums.exitCode, 0);
        QCOMPARE(sums.out.count(": OK\n"), kFolders * kFilesPerFolder);
    }

    // After a finished run, a file is cleaned again when its source or its copy is not as the
    // run left it, or the run was of other folders; otherwise it is passed over.
    void changedFilesAreCleanedAgain_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("inPlace");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("nothing") << "nothing" << false << "already-saved";
        QTest::newRow("source rewritten") << "source rewritten" << false << "saved";
        QTest::newRow("source touched") << "source touched" << false << "saved";
        QTest::newRow("copy removed") << "copy removed" << false << "saved";
        QTest::newRow("copy rewritten") << "copy rewritten" << false << "saved";
        QTest::newRow("copy replaced by its own bytes") << "copy replaced" << false << "saved";
        QTest::newRow("another destination") << "another destination" << false << "saved";
        QTest::newRow("in place, nothing") << "nothing" << true << "already-saved";
        QTest::newRow("in place, source rewritten") << "source rewritten" << true << "saved";
    }
    void changedFilesAreCleanedAgain() {
        QFETCH(QString, change);
        QFETCH(bool, inPlace);
        QFETCH(QString, outcome);
        QVERIFY(QDir().mkpath(source_) && QDir().mkpath(dest_));
        for (const char* name : {"a.ima", "b.ima"})
            fixtures::save(*fixtures::makeImage(), (source_ + "/" + name).toStdString(), EXS_LittleEndianExplicit);
        const QString dest = inPlace ? source_ : dest_;
        QCOMPARE(fixtures::runLorvaneClean({"--report", report_, source_, dest}).exitCode, 0);

        const QString a = (change.startsWith("source") ? source_ : dest) + "/a.ima";
        const std::string bytes = fixtures::readBytes(a.toStdString());
        if (change == "source rewritten") {
            fixtures::save(*fixtures::makeImage("Roe^Rick"), a.toStdString(), EXS_LittleEndianExplicit);
        } else if (change == "source touched") {
            const utimbuf earlier{1000000000, 1000000000};
            QCOMPARE(::utime(a.toLocal8Bit().constData(), &earlier), 0);
        } else if (change == "copy removed") {
            QVERIFY(QFile::remove(a));
        } else if (change == "copy rewritten") {
            fixtures::writeBytes(a.toStdString(), "not the copy");
        } else if (change == "copy replaced") {
            fixtures::writeBytes((a + ".new").toStdString(), bytes);
            QCOMPARE(::rename((a + ".new").toLocal8Bit().constData(), a.toLocal8Bit().constData()), 0);
        }
        const QString target = change == "another destination" ? path("elsewhere") : dest;
        QVERIFY(QDir().mkpath(target));
        const fixtures::CliRun run = runContinued(target);
        QCOMPARE(run.exitCode, 0);

        const auto runs = outcomesByRun(readReport(report_));
        QCOMPARE(runs.size(), std::size_t{2});
        QCOMPARE(runs[1].at("a.ima"), outcome);
        QCOMPARE(runs[1].at("b.ima"), QString(change == "another destination" ? "saved" : "already-saved"));
        if (inPlace) return;  // the copy's bytes are checked against a fresh run of the same sources below
        const QString fresh = path("fresh");
        QVERIFY(QDir().mkpath(fresh));
        QCOMPARE(fixtures::runLorvaneClean({source_, fresh}).exitCode, 0);
        QVERIFY(fixtures::readBytes(target.toStdString() + "/a.ima") == fixtures::readBytes(fresh.toStdString() + "/a.ima"));
    }

    // Each run starts its records with a line of its own; a run without --continue empties the
    // report first, and a report that names no earlier run passes nothing over.
    void eachRunOpensItsRecordsWithALine() {
        QVERIFY(QDir().mkpath(source_) && QDir().mkpath(dest_));
        fixtures::save(*fixtures::makeImage(), (source_ + "/a.ima").toStdString(), EXS_LittleEndianExplicit);
        fixtures::writeBytes(report_.toStdString(), "an earlier line, cut short");
        QCOMPARE(runContinued(dest_).exitCode, 0);
        QCOMPARE(runContinued(dest_).exitCode, 0);
        const QByteArray text = QByteArray::fromStdString(fixtures::readBytes(report_.toStdString()));
        const QByteArray cut = "an earlier line, cut short\n";
        QVERIFY(text.startsWith(cut));
        const std::vector<QJsonObject> lines = fixtures::parseReport(text.mid(cut.size()));
        QCOMPARE(outcomesByRun(lines), (Outcomes{{{"a.ima", "saved"}}, {{"a.ima", "already-saved"}}}));
        const QJsonObject run = lines.at(0)["run"].toObject();
        QCOMPARE(run["source"].toString(), source_);
        QCOMPARE(run["dest"].toString(), dest_);
        QCOMPARE(run["options"]["continue"], QJsonValue(true));
        QVERIFY(QRegularExpression("^\\d+(\\.\\d+)+$").match(run["version"].toString()).hasMatch());
        QVERIFY(QDateTime::fromString(run["started"].toString(), Qt::ISODate).isValid());

        QCOMPARE(fixtures::runLorvaneClean({"--report", report_, source_, dest_}).exitCode, 0);
        QCOMPARE(outcomesByRun(readReport(report_)), (Outcomes{{{"a.ima", "saved"}}}));
    }

    // A report whose line runs past 1 MiB (a file with no line end) is not read further: one
    // line, exit 2, and nothing written, the report as it was.
    void reportLineTooLongEndsTheRun() {
        QVERIFY(QDir().mkpath(source_) && QDir().mkpath(dest_));
        fixtures::save(*fixtures::makeImage(), (source_ + "/a.ima").toStdString(), EXS_LittleEndianExplicit);
        QCOMPARE(runContinued(dest_).exitCode, 0);
        const std::string before = fixtures::readBytes(report_.toStdString());
        const std::string endless = before + std::string((1 << 20) + 1, 'x');
        fixtures::writeBytes(report_.toStdString(), endless);
        QVERIFY(QFile::remove(dest_ + "/a.ima"));
        const fixtures::CliRun run = runContinued(dest_);
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.err, "lorvane-clean: the report " + report_ + " holds a line longer than 1 MiB, at byte " +
                              QString::number(before.size()) + ": not read further\n");
        QVERIFY(fixtures::readBytes(report_.toStdString()) == endless);
        QCOMPARE(filesBelow(dest_), QStringList());
    }

    // sha256sum checks every copy from the list, names it must escape included; files not
    // saved are not listed.
    void checksumListChecksEveryCopy() {
        QVERIFY(QDir().mkpath(source_ + "/sub") && QDir().mkpath(dest_));
        const QStringList names{"plain.ima", "back\\slash.ima", "new\nline.ima", "carriage\rreturn.ima",
                                "sub/both\\\n.ima"};
        for (const QString& name : names)
            fixtures::save(*fixtures::makeImage(), (source_ + "/" + name).toStdString(), EXS_LittleEndianExplicit);
        fixtures::writeBytes((source_ + "/bad.ima").toStdString(), "not an image");
        const QString list = path("sums");
        const fixtures::CliRun run = fixtures::runLorvaneClean({"-r", "--checksums", list, source_, dest_});
        QCOMPARE(run.exitCode, 1);

        const Sha256Check sums = checkSums(dest_, list);
        QCOMPARE(sums.exitCode, 0);
        QCOMPARE(sums.out.count(": OK\n"), names.size());
        QCOMPARE(QString::fromStdString(fixtures::readBytes(list.toStdString())).count('\n'), names.size());
        const QString plain = fixtures::sha256Of(dest_ + "/plain.ima") + "  plain.ima\n";
        QVERIFY(QString::fromStdString(fixtures::readBytes(list.toStdString())).contains(plain));
        fixtures::writeBytes((dest_ + "/new\nline.ima").toStdString(), "changed");
        QCOMPARE(checkSums(dest_, list).exitCode, 1);
    }
};

QTEST_GUILESS_MAIN(ContinueTest)
#include "test_continue.moc"
