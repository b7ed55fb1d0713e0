// lorvane-clean as a user runs it: outputs and exit status.
#include "support/cli_run.h"
#include "support/dicom_fixtures.h"
#include "support/run_outputs.h"
#include "support/worker_processes.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using fixtures::filesBelow;
using fixtures::parseReport;
using fixtures::readReport;
using fixtures::sha256Of;

// Compared as an array with a report line's "removed", so the order of the tags counts as well as
// their number.
const QJsonArray kAllRemoved{"(0088,0200)", "(0008,1140)", "(0031,0010)", "(0031,1000)", "(0031,1001)"};

// (0008,0016) UI "1.2" then (0010,0010) PN "A^B", implicit VR big endian: no transfer syntax
// the toolkit writes.
const std::string kBigEndianImplicit("\x00\x08\x00\x16\x00\x00\x00\x04" "1.2\0"
                                     "\x00\x10\x00\x10\x00\x00\x00\x04" "A^B ", 24);

// One file of the archive with what a run must make of it; tests compare expected with the
// report's transfer_syntax or its reason, depending on savedInArchive.
struct ArchiveFile {
    QString path;      // relative to the archive's top folder
    QString expected;  // a transfer syntax UID when it is saved, else the reason it is not
};

// Three levels of folders below the top one: good files in several transfer syntaxes, and
// files that are not saved, each for its own reason.
const std::vector<ArchiveFile> kArchive{
    {"top.ima", "1.2.840.10008.1.2.1"},
    {"pA/st1/se1/x1.ima", "1.2.840.10008.1.2.1"},
    {"pA/st1/se1/x2.ima", "1.2.840.10008.1.2"},
    {"pA/st1/se2/bad.ima", "not a DICOM file"},
    {"pA/st1/se2/y1.ima", "1.2.840.10008.1.2.2"},
    {"pB/st2/se3/be.ima", "its transfer syntax can't be written"},
    {"pB/st2/se3/cut.ima", "not a whole DICOM file: ends inside its pixel data"},
    {"pB/st2/se3/z1.ima", "1.2.840.10008.1.2.1.99"},
};

// Writes the files of kArchive below top. The two must be changed together: tests take their
// counts, 5 saved and 3 not, and the expected report from the table. The checks in here leave only
// this function when they fail.
void makeArchive(const QString& top) {
    auto image = fixtures::makeImage();
    const auto save = [&](const QString& relative, E_TransferSyntax xfer) {
        fixtures::save(*image, (top + "/" + relative).toStdString(), xfer);
    };
    for (const char* folder : {"pA/st1/se1", "pA/st1/se2", "pB/st2/se3"}) QVERIFY(QDir(top).mkpath(folder));
    save("top.ima", EXS_LittleEndianExplicit);
    save("pA/st1/se1/x1.ima", EXS_LittleEndianExplicit);
    save("pA/st1/se1/x2.ima", EXS_LittleEndianImplicit);
    save("pA/st1/se2/y1.ima", EXS_BigEndianExplicit);
    save("pB/st2/se3/z1.ima", EXS_DeflatedLittleEndianExplicit);
    // Needs top.ima written already. Without its last 100 bytes the file keeps its header and
    // loses the end of its pixel data, which is the reason kArchive expects for cut.ima.
    const std::string whole = fixtures::readBytes((top + "/top.ima").toStdString());
    fixtures::writeBytes((top + "/pB/st2/se3/cut.ima").toStdString(), whole.substr(0, whole.size() - 100));
    fixtures::writeBytes((top + "/pA/st1/se2/bad.ima").toStdString(), "This is a text file.\n");
    fixtures::writeBytes((top + "/pB/st2/se3/be.ima").toStdString(), kBigEndianImplicit);
}

// A transfer syntax UID begins with "1.2.", a reason with a word.
bool savedInArchive(const ArchiveFile& file) { return file.expected.startsWith("1.2."); }

// The lines of files, by source path; fails on a path told twice.
std::map<QString, QJsonObject> bySource(const std::vector<QJsonObject>& lines) {
    // Lines without "source", such as the first and the last of a report, are left out. A path
    // told a second time records a failure, and the first line is the one kept.
    std::map<QString, QJsonObject> files;
    for (const QJsonObject& line : lines)
        if (line.contains("source") && !files.emplace(line["source"].toString(), line).second)
            QTest::qFail(qPrintable("told twice: " + line["source"].toString()), __FILE__, __LINE__);
    return files;
}

// Follows the error line of every usage error.
const QString kTryHelp = "Try 'lorvane-clean --help' for more information.\n";

// A run stopped by a signal while its first worker is held still.
struct StoppedRun {
    int exitCode;
    QString out;
    QString err;
    qsizetype writtenBefore;  // files in DEST when the signal was sent
};

// Runs lorvane-clean in a process group of its own, holds its first worker still, sends it
// signal (to the whole group when toGroup), then lets the worker go on.
StoppedRun runStopped(const QStringList& arguments, const QString& dest, int signal, bool toGroup) {
    // A worker that never shows up is recorded as a failure and gives exit code -1; the program is
    // killed then, so that it isn't left running behind the test.
    QProcess process;
    // Runs in the child before the program starts and makes its process ID the group's ID too.
    // This is what lets -pid address the group below, and it keeps the signal away from the test
    // itself, which stays in its old group.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.start(LORVANE_CLEAN_PATH, arguments);
    if (!process.waitForStarted()) QTest::qFail("did not start", __FILE__, __LINE__);
    const auto pid = static_cast<pid_t>(process.processId());
    const pid_t worker = fixtures::freezeFirstWorkerOf(pid);
    if (worker < 0) {
        QTest::qFail("no worker started", __FILE__, __LINE__);
        process.kill();
        process.waitForFinished();
        return {-1, {}, {}, 0};
    }
    // Counted while the one held worker can't finish its file. The signal goes out before SIGCONT:
    // in the other order the worker could end its file and the program start the next one before
    // it learns of the stop.
    const auto writtenBefore = QDir(dest).entryList(QDir::Files).size();
    ::kill(toGroup ? -pid : pid, signal);
    ::kill(worker, SIGCONT);
    // A program that died of the signal would show as CrashExit; it has to handle the signal and
    // return an exit code of its own.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        QTest::qFail("did not end by itself", __FILE__, __LINE__);
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError()), writtenBefore};
}

// How many workers a run has at once when none may finish a file: each is held still as it
// appears, until wanted of them are (or a minute has passed); then they all go on.
std::size_t workersAtOnce(const QStringList& arguments, std::size_t wanted) {
    QProcess process;
    process.start(LORVANE_CLEAN_PATH, arguments);
    if (!process.waitForStarted()) QTest::qFail("did not start", __FILE__, __LINE__);
    // Remembers who was stopped already, as each scan finds the held ones again; insert reports
    // true only the first time.
    std::set<pid_t> held;
    QElapsedTimer waited;
    waited.start();
    // A held worker can't end, so the set grows only if the program really runs that many side by
    // side. With too few jobs the loop gives up after a minute and the smaller count is returned.
    while (held.size() < wanted && waited.elapsed() < 60000) {
        for (const pid_t worker : fixtures::workersOf(static_cast<pid_t>(process.processId())))
            if (held.insert(worker).second) ::kill(worker, SIGSTOP);
        QThread::usleep(200);
    }
    // Without this the program would wait for its stopped workers forever.
    for (const pid_t worker : held) ::kill(worker, SIGCONT);
    if (!process.waitForFinished(60000)) QTest::qFail("did not finish", __FILE__, __LINE__);
    return held.size();
}

}  // namespace

// Runs the real program as a child process in each test and checks its exit status, both output
// streams and the folders it leaves. Exit status 0 stands for all files saved, 1 for some not
// saved, 2 for a run refused before it began, 130 and 143 for a run stopped by a signal.
class CliTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> source_;
    std::unique_ptr<QTemporaryDir> dest_;

private slots:
    // Gives each test and data row new folders and one good image, a.ima, which the tests copy to
    // get more. It is also why counts are often one higher than the files a test adds.
    void init() {
        source_ = std::make_unique<QTemporaryDir>();
        dest_ = std::make_unique<QTemporaryDir>();
        auto image = fixtures::makeImage();
        fixtures::save(*image, source_->filePath("a.ima").toStdString(), EXS_LittleEndianExplicit);
    }

    void allSavedExitsWithZero() {
        const fixtures::CliRun result = fixtures::runLorvaneClean({source_->path(), dest_->path()});
        QCOMPARE(result.exitCode, 0);
        // The "Done." line goes to standard output, while the summary and the errors go to
        // standard error.
        QCOMPARE(result.out, QString("Done. 1 file(s) modified.\n"));
        QCOMPARE(result.err, QString("lorvane-clean: 1 written\n"));
        QVERIFY(QFile::exists(dest_->filePath("a.ima")));
    }

    // One line per file not saved, in the order of the names, each saying why.
    void eachFileNotSavedIsToldWithItsReason() {
        const std::string whole = fixtures::readBytes(source_->filePath("a.ima").toStdString());
        fixtures::writeBytes(source_->filePath("b.ima").toStdString(), "This is a text file.\n");
        // Only the end is missing, so the file still begins as a DICOM file and gets another
        // reason than b.ima.
        fixtures::writeBytes(source_->filePath("c.ima").toStdString(), whole.substr(0, whole.size() - 100));
        fixtures::writeBytes(source_->filePath("d.ima").toStdString(), kBigEndianImplicit);
        // e.ima is a good image; what stops it is the folder of the same name at the destination.
        QVERIFY(QFile::copy(source_->filePath("a.ima"), source_->filePath("e.ima")));
        QVERIFY(QDir(dest_->path()).mkdir("e.ima"));

        // With two jobs the files may end out of order, and the error lines must still follow the
        // names.
        const fixtures::CliRun result = fixtures::runLorvaneClean({"--jobs", "2", source_->path(), dest_->path()});
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.out, QString("Done. 1 file(s) modified.\n"));
        const QString error = "Error saving file: " + dest_->path();
        const QStringList ours = result.err.split('\n').filter(QRegularExpression("^Error"));  // not the toolkit's
        QCOMPARE(ours, QStringList({error + "/b.ima (not a DICOM file)",
                                    error + "/c.ima (not a whole DICOM file: ends inside its pixel data)",
                                    error + "/d.ima (its transfer syntax can't be written)",
                                    error + "/e.ima (a folder is in the way at the destination)"}));
        // Only the end is compared, because lines of the toolkit about the broken files may come
        // before the summary.
        QVERIFY2(result.err.endsWith("lorvane-clean: 1 written, 4 not saved\n"), qPrintable(result.err));
        QVERIFY(QFile::exists(dest_->filePath("a.ima")));
    }

    void parallelRunGivesTheSequentialOutcome() {
        for (const char* name : {"b.ima", "d.ima"})
            QVERIFY(QFile::copy(source_->filePath("a.ima"), source_->filePath(name)));
        fixtures::writeBytes(source_->filePath("c.ima").toStdString(), "not an image");

        // Three jobs for four files, so a job has to take a second one while others are still at
        // work.
        const fixtures::CliRun result =
            fixtures::runLorvaneClean({"--jobs", "3", source_->path(), dest_->path()});
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.out, QString("Done. 3 file(s) modified.\n"));
        QVERIFY(result.err.contains("Error saving file: " + dest_->filePath("c.ima") + " (not a DICOM file)\n"));
        // Hidden files are listed as well, so a temporary file left over would show up; c.ima must
        // have no copy at all.
        QCOMPARE(QDir(dest_->path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({"a.ima", "b.ima", "d.ima"}));
    }

    // The worker is held still mid-run; the signal (to the program, or to its whole process
    // group as a service manager sends it) lets the file in hand finish, and no other start.
    void interruptionFinishesTheRunningFileAndStartsNoOther_data() {
        // The exit codes follow the shell's habit of 128 plus the signal's number: 128 + 2 for
        // SIGINT, 128 + 15 for SIGTERM.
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
        // a.ima and the copies f1.ima to f1999.ima: so many that the run can't be over by the time
        // its first worker is held and the signal sent.
        constexpr int kFiles = 2000;
        for (int i = 1; i < kFiles; ++i)
            QVERIFY(QFile::copy(source_->filePath("a.ima"), source_->filePath(QString("f%1.ima").arg(i))));
        // The report gets a folder of its own, so that it isn't counted among the files written.
        QTemporaryDir reportDir;
        const QString report = reportDir.filePath("r.jsonl");
        const StoppedRun run = runStopped({"--jobs", "1", "--report", report, source_->path(), dest_->path()},
                                          dest_->path(), signal, toGroup);

        QCOMPARE(run.exitCode, exitCode);
        const auto written = QDir(dest_->path()).entryList(QDir::Files | QDir::Hidden).size();  // no temporary file
        // The file in hand must be added to those already there, and at most one more: with 10
        // files before the signal, 11 or 12 pass.
        QVERIFY2(written > run.writtenBefore && written <= run.writtenBefore + 2, qPrintable(QString::number(written)));
        QVERIFY(written < kFiles);
        QCOMPARE(run.out, QString("Done. %1 file(s) modified.\n").arg(written));
        QVERIFY(!run.err.contains("Error saving file"));
        // Written and not started must add up to all 2000 files, so none is lost from the count.
        QVERIFY(run.err.endsWith(
            QString("lorvane-clean: %1 written, %2 not started (stopped)\n").arg(written).arg(kFiles - written)));
        const std::vector<QJsonObject> lines = readReport(report);  // the run, every file: saved, or skipped
        // 2002 lines: one for the run, one for each of the 2000 files, one for the totals.
        QCOMPARE(lines.size(), std::size_t{kFiles + 2});
        const auto skipped = std::count_if(lines.begin(), lines.end(), [](const QJsonObject& line) {
            return line["outcome"] == "skipped";
        });
        // The files never started are told three times, in the summary, as lines of their own and
        // in the totals, and the three must agree.
        QCOMPARE(skipped, qsizetype{kFiles} - written);
        QCOMPARE(lines.back()["totals"]["skipped"].toInteger(), skipped);
    }

    // A stop that comes once every file has started leaves none unstarted, and is still told.
    void stopAfterTheLastStartIsStillToldAsAStop() {
        // Small on disk, 64 MiB once inflated: the one worker is still at it when looked for.
        fixtures::writeDeflatedImage(source_->filePath("a.ima").toStdString(), 64u << 20);
        // There is only this one file, so the signal finds nothing left to hold back: the file is
        // still saved, and only the exit code and "(stopped)" tell of the signal.
        const StoppedRun run = runStopped({source_->path(), dest_->path()}, dest_->path(), SIGINT, false);
        QCOMPARE(run.exitCode, 130);
        QCOMPARE(run.out, QString("Done. 1 file(s) modified.\n"));
        QVERIFY2(run.err.endsWith("lorvane-clean: 1 written, 0 not started (stopped)\n"), qPrintable(run.err));
    }

    // Standard output and error lead to pipes nobody reads any more: lines are lost, files not.
    void closedPipesLoseNoFile() {
        // "0" sorts before "a", so the first thing the run has to say is an error, and it meets
        // the broken pipe before any image was saved.
        fixtures::writeBytes(source_->filePath("0.ima").toStdString(), "not an image");  // an error line first
        for (const char* name : {"b.ima", "c.ima"})
            QVERIFY(QFile::copy(source_->filePath("a.ima"), source_->filePath(name)));
        const fixtures::CliRun result =
            fixtures::runLorvaneClean({"--jobs", "1", source_->path(), dest_->path()}, [] {
                // Runs in the child before the program starts. With the read end closed, every
                // write to standard output or error fails, and unless the program ignores SIGPIPE
                // the first one would end it.
                int unread[2];
                // An exit code the program isn't expected to give, so a failed set-up can't pass
                // for a result.
                if (::pipe(unread) != 0) ::_exit(99);
                ::close(unread[0]);
                ::dup2(unread[1], 1);
                ::dup2(unread[1], 2);
            });
        // The status is that of 0.ima, which was not saved; the lost output doesn't change it.
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(QDir(dest_->path()).entryList(QDir::Files | QDir::Hidden), QStringList({"a.ima", "b.ima", "c.ima"}));
    }

    // A recursive run whose source lies inside its destination, or a report that is one of the
    // run's files: one line, exit 2, and nothing written, truncated or replaced.
    void overlapsAreRefusedBeforeAnythingIsWritten_data() {
        // The test takes its arguments from this text: "report" at the start chooses --report over
        // --checksums, and "is a source" at the end chooses the source folder's a.ima over the
        // destination's. A new row has to keep to these forms.
        QTest::addColumn<QString>("overlap");
        QTest::addColumn<QString>("message");
        QTest::newRow("source inside dest") << "source inside dest" << "lies inside";
        QTest::newRow("report is a source") << "report is a source" << "is a file of the run";
        QTest::newRow("report is a destination") << "report is a destination" << "is a file of the run";
        QTest::newRow("checksum list is a source") << "checksums is a source" << "checksum list";
        QTest::newRow("checksum list is a destination") << "checksums is a destination" << "checksum list";
    }
    void overlapsAreRefusedBeforeAnythingIsWritten() {
        QFETCH(QString, overlap);
        QFETCH(QString, message);
        // The names are chosen so that the run would overwrite its own input: with dest/a as
        // SOURCE and dest as DEST, the file a/x.ima below SOURCE would be written to dest/a/x.ima,
        // which is SOURCE's own x.ima.
        const QString inner = dest_->filePath("a");
        QVERIFY(QDir().mkpath(inner + "/a"));
        QVERIFY(QFile::copy(source_->filePath("a.ima"), inner + "/x.ima"));
        fixtures::writeBytes((inner + "/a/x.ima").toStdString(), "another image");
        // Stands where the copy of the source's a.ima would go. Its text shows afterwards whether
        // the file was truncated or replaced.
        fixtures::writeBytes(dest_->filePath("a.ima").toStdString(), "an earlier report");
        QStringList arguments;
        if (overlap == "source inside dest")
            arguments = {"-r", inner, dest_->path()};
        else
            arguments = {overlap.startsWith("report") ? "--report" : "--checksums",
                         (overlap.endsWith("is a source") ? source_ : dest_)->filePath("a.ima"), source_->path(),
                         dest_->path()};
        // Taken after all files are set up and before the run, for the comparison at the end.
        const QStringList before = filesBelow(dest_->path());
        const QString sourceBytes = sha256Of(source_->filePath("a.ima"));
        const QString innerBytes = sha256Of(inner + "/x.ima");

        const fixtures::CliRun result = fixtures::runLorvaneClean(arguments);
        QCOMPARE(result.exitCode, 2);
        QCOMPARE(result.out, QString());
        // One newline means one line: no usage hint and no summary after the refusal.
        QCOMPARE(result.err.count('\n'), 1);
        QVERIFY2(result.err.startsWith("lorvane-clean: ") && result.err.contains(message), qPrintable(result.err));
        QCOMPARE(filesBelow(dest_->path()), before);
        QCOMPARE(sha256Of(source_->filePath("a.ima")), sourceBytes);
        QCOMPARE(sha256Of(inner + "/x.ima"), innerBytes);
        QVERIFY(fixtures::readBytes(dest_->filePath("a.ima").toStdString()) == "an earlier report");
    }

    // The report lives only where no one but the user can put files: in a folder of the user's
    // own, or a sticky one; a folder anyone may write into, a link (even the user's own) or a
    // file with a second name is refused with one line, nothing written.
    void reportOnlyWhereNoOneElseCanPutFiles_data() {
        // The folder's mode is given in octal. Where refusal is empty the run must succeed and
        // write its report.
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<QString>("atTheName");  // what is there before the run
        QTest::addColumn<QString>("refusal");    // empty: written
        QTest::newRow("a folder of the user's") << 0755 << "" << "";
        // In a sticky folder only the owner of a file, or of the folder, can rename or remove it,
        // as in /tmp. So others may add files there but can't exchange the report.
        QTest::newRow("a sticky folder anyone may write into") << 01777 << "" << "";
        QTest::newRow("a folder anyone may write into")
            << 0777 << "" << "its folder lets other users replace files in it, and is not sticky";
        QTest::newRow("the user's own link") << 0755 << "link" << "it is a symbolic link, not followed";
        QTest::newRow("a file with a second name") << 0755 << "second name" << "it has other names (hard links)";
        QTest::newRow("a pipe") << 0755 << "pipe" << "it is not a regular file";
    }
    void reportOnlyWhereNoOneElseCanPutFiles() {
        QFETCH(int, folderMode);
        QFETCH(QString, atTheName);
        QFETCH(QString, refusal);
        const QString folder = dest_->filePath("reports"), report = folder + "/r.jsonl", other = dest_->filePath("other");
        QVERIFY(QDir().mkpath(folder));
        // chmod sets the mode as given, the sticky bit included, whereas a folder's mode at
        // creation is cut down by the umask.
        QVERIFY(::chmod(folder.toLocal8Bit().constData(), static_cast<mode_t>(folderMode)) == 0);
        // What the link and the second name lead to. If the report were written through either of
        // them, this text would be gone.
        fixtures::writeBytes(other.toStdString(), "another file");
        if (atTheName == "link") QVERIFY(QFile::link(other, report));
        if (atTheName == "second name") QVERIFY(::link(other.toLocal8Bit().constData(), report.toLocal8Bit().constData()) == 0);
        // Opening a pipe for writing normally waits until somebody reads from it, so the program
        // has to recognise the pipe instead of hanging on it.
        if (atTheName == "pipe") QVERIFY(::mkfifo(report.toLocal8Bit().constData(), 0600) == 0);
        const QString out = dest_->filePath("out");
        QVERIFY(QDir().mkpath(out));

        const fixtures::CliRun run = fixtures::runLorvaneClean({"--report", report, source_->path(), out});
        if (refusal.isEmpty()) {
            QCOMPARE(run.exitCode, 0);
            // The line of the run, that of a.ima and the totals.
            QCOMPARE(readReport(report).size(), std::size_t{3});
            return;
        }
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.err, "lorvane-clean: can't write the report " + report + ": " + refusal + "\n");
        QVERIFY(fixtures::readBytes(other.toStdString()) == "another file");
        QCOMPARE(filesBelow(out), QStringList());
        // Nothing may appear beside what was there: 0 entries where the name was free, else the
        // one put there. System is needed for the pipe to be listed.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(), atTheName.isEmpty() ? 0 : 1);
    }

    // A name can't make lines of its own: control characters are written escaped.
    void nameWithLineBreaksStaysOneLine() {
        // Printed as it is, this name would make up a line "Done. 99 file(s) modified." of its
        // own.
        const QString name = "a.ima (not a DICOM file)\nDone. 99 file(s) modified.\nx.ima";
        fixtures::writeBytes(source_->filePath(name).toStdString(), "not an image");
        const fixtures::CliRun result = fixtures::runLorvaneClean({source_->path(), dest_->path()});
        QCOMPARE(result.exitCode, 1);
        // The filter also looks for "Done", so a line forged by the name would show up as a second
        // entry.
        const QStringList ours = result.err.split('\n').filter(QRegularExpression("^(Error|Done)"));  // not the toolkit's
        // The doubled backslashes stand for a backslash and an n in the output, not for a line
        // break. The true reason is the one at the very end; the first belongs to the name.
        QCOMPARE(ours, QStringList{"Error saving file: " + dest_->path() +
                                   "/a.ima (not a DICOM file)\\nDone. 99 file(s) modified.\\nx.ima (not a DICOM file)"});
        QCOMPARE(result.out, QString("Done. 1 file(s) modified.\n"));
    }

    // A worker ended from outside is told as such, not as the toolkit's crash; the run goes on.
    void workerStoppedFromOutsideIsToldSo_data() {
        // SIGKILL acts on a stopped process at once, while SIGHUP waits until the process is
        // continued; that is why the test sends SIGCONT after either.
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGKILL") << SIGKILL;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void workerStoppedFromOutsideIsToldSo() {
        QFETCH(int, signal);
        // With one job a single worker is at work at a time, so losing it costs exactly one file,
        // and 299 of the 300 must still be saved.
        constexpr int kFiles = 300;
        for (int i = 1; i < kFiles; ++i)
            QVERIFY(QFile::copy(source_->filePath("a.ima"), source_->filePath(QString("f%1.ima").arg(i))));
        QProcess process;
        process.start(LORVANE_CLEAN_PATH, {"--jobs", "1", source_->path(), dest_->path()});
        QVERIFY(process.waitForStarted());
        const pid_t worker = fixtures::freezeFirstWorkerOf(static_cast<pid_t>(process.processId()));
        QVERIFY(worker > 0);
        ::kill(worker, signal);
        ::kill(worker, SIGCONT);
        QVERIFY(process.waitForFinished(120000));
        QCOMPARE(process.exitCode(), 1);
        // One error for the file the worker held, and no others: the run must have gone on with
        // the remaining files.
        const QStringList errors = QString(process.readAllStandardError()).split('\n').filter("Error saving file");
        QCOMPARE(errors.size(), 1);
        // The number is the signal's own: SIGKILL gives "(signal 9)", SIGHUP "(signal 1)".
        QVERIFY2(errors[0].endsWith(QString(" (the worker was stopped (signal %1))").arg(signal)), qPrintable(errors[0]));
        QCOMPARE(QString(process.readAllStandardOutput()), QString("Done. %1 file(s) modified.\n").arg(kFiles - 1));
    }

    // A run that can't start: one line naming the folder with the system's words, exit 2, no
    // summary, no "Done." and nothing written; a dry run of the same command says the same.
    void unusableFolderRefusesTheRun_data() {
        QTest::addColumn<QStringList>("arguments");  // src, dst, file: a file; no: a missing name
        QTest::addColumn<QString>("folder");         // the one named in the line
        QTest::addColumn<QString>("error");
        // Root isn't held back by permission bits, so the rows that expect "Permission denied"
        // only work as another user.
        QTest::addColumn<bool>("unprivileged");      // run as user 65534
        const QString missing = "No such file or directory", notFolder = "Not a directory",
                      denied = "Permission denied";
        QTest::newRow("source missing") << QStringList{"no", "dst"} << "no" << missing << false;
        QTest::newRow("source a file") << QStringList{"file", "dst"} << "file" << notFolder << false;
        QTest::newRow("source unreadable") << QStringList{"closed", "dst"} << "closed" << denied << true;
        QTest::newRow("source not searchable") << QStringList{"listable", "dst"} << "listable" << denied << true;
        QTest::newRow("dest missing") << QStringList{"src", "no"} << "no" << missing << false;
        QTest::newRow("dest a file") << QStringList{"src", "file"} << "file" << notFolder << false;
        QTest::newRow("dest unwritable") << QStringList{"src", "readonly"} << "readonly" << denied << true;
        QTest::newRow("recursive, dest a file") << QStringList{"-r", "src", "file"} << "file" << notFolder << false;
        // A recursive run makes DEST itself but not the folder above it, so that one must exist
        // and be writable. The message still names DEST as the user gave it.
        QTest::newRow("recursive, dest's folder missing")
            << QStringList{"-r", "src", "no/dst"} << "no/dst" << missing << false;
        QTest::newRow("recursive, dest's folder unwritable")
            << QStringList{"-r", "src", "readonly/dst"} << "readonly/dst" << denied << true;
    }
    void unusableFolderRefusesTheRun() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, folder);
        QFETCH(QString, error);
        QFETCH(bool, unprivileged);
        QTemporaryDir root;  // reachable by user 65534
        // QTemporaryDir makes its folder for the owner alone. Qt's permissions have one hex digit
        // each for owner, user, group and others, so 0x7755 is mode 0755.
        QVERIFY(QFile::setPermissions(root.path(), QFile::Permissions(0x7755)));
        for (const char* name : {"src", "dst", "closed", "listable", "readonly"}) QVERIFY(QDir(root.path()).mkdir(name));
        QVERIFY(QFile::copy(source_->filePath("a.ima"), root.filePath("src/a.ima")));
        QVERIFY(QFile::copy(source_->filePath("a.ima"), root.filePath("closed/a.ima")));
        QVERIFY(QFile::copy(source_->filePath("a.ima"), root.filePath("listable/a.ima")));
        fixtures::writeBytes(root.filePath("file").toStdString(), "a file");
        // Opened to everyone first, so that each folder narrowed below fails for its one reason
        // alone.
        for (const char* name : {"src", "dst", "closed", "listable", "readonly"})  // what 65534 may do
            QVERIFY(QFile::setPermissions(root.filePath(name), QFile::Permissions(0x7777)));
        QVERIFY(QFile::setPermissions(root.filePath("closed"), QFile::Permissions()));
        // Read without execute permission: the names in the folder can be listed, but the files
        // behind them can't be reached.
        QVERIFY(QFile::setPermissions(root.filePath("listable"), QFile::Permissions(0x4444)));
        QVERIFY(QFile::setPermissions(root.filePath("readonly"), QFile::Permissions(0x5555)));
        // Runs on each way out of the test, also from a failed check or a skip, and before root is
        // destroyed, which needs these permissions to delete what is in the folders.
        const auto restore = qScopeGuard([&] {  // for the clean-up
            for (const char* name : {"closed", "listable", "readonly"})
                QFile::setPermissions(root.filePath(name), QFile::Permissions(0x7700));
        });
        // Asked for before the listing below, so that anything this puts under root is in both
        // listings.
        const QString program = unprivileged ? fixtures::reachableLorvaneClean(root.path()) : LORVANE_CLEAN_PATH;
        const std::function<void()> asUser = unprivileged ? fixtures::dropPrivilegesIfRoot : std::function<void()>();
        // Options stay as they are; "no/dst" becomes a path below root.
        for (QString& argument : arguments)
            if (!argument.startsWith('-')) argument = root.filePath(argument);
        const QStringList before = filesBelow(root.path());

        // Standard output must stay empty even when the report is to go there, so the folders have
        // to be checked before the first report line is written.
        for (const QStringList& options : {QStringList(), QStringList{"--dry-run"}, QStringList{"--report", "-"}}) {
            const fixtures::CliRun run = fixtures::runLorvaneClean(options + arguments, asUser, program);
            // This exit code comes from the step that changes the user, before the program itself
            // has run, so it says nothing about the folders.
            if (run.exitCode == fixtures::kCannotDropPrivileges) QSKIP("running as root, and can't drop to an unprivileged user");
            QCOMPARE(run.err, "lorvane-clean: " + root.filePath(folder) + ": " + error + "\n");
            QCOMPARE(run.out, QString());
            QCOMPARE(run.exitCode, 2);
            QCOMPARE(filesBelow(root.path()), before);
        }
    }

    // Every usage error: its one line, the hint, exit status 2, nothing written.
    void usageError_data() {
        // The folders a and b don't exist in these rows, and the usage error is told all the same,
        // so the arguments are judged before any folder is looked at.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        const QString twoFolders = "expected two folders, SOURCE and DEST";
        const QString jobs = "--jobs takes a number from 1 to 1024";
        const QString part = "--part takes K/N, a part K from 0 to N-1 of N parts, or slurm";
        const QString report = "--report takes a file name, or - for standard output";
        QTest::newRow("no folders") << QStringList{} << twoFolders;
        QTest::newRow("one folder") << QStringList{"a"} << twoFolders;
        QTest::newRow("three folders") << QStringList{"a", "b", "c"} << twoFolders;
        QTest::newRow("empty folder name") << QStringList{"", "b"} << "a folder name is empty";
        QTest::newRow("unknown option") << QStringList{"--fast", "a", "b"} << "unknown option: --fast";
        // The value after "=" isn't repeated in the message, only the option's name.
        QTest::newRow("unknown option with a value") << QStringList{"--fast=yes", "a", "b"} << "unknown option: --fast";
        QTest::newRow("unknown letter in a bundle") << QStringList{"-rx", "a", "b"} << "unknown option: -x";
        QTest::newRow("value to a flag") << QStringList{"--verify=yes", "a", "b"} << "--verify takes no value";
        QTest::newRow("value to help") << QStringList{"--help=yes", "a", "b"} << "--help takes no value";
        // After "--" the text "-n" is a folder name like any other, which makes three folders.
        QTest::newRow("options end at --") << QStringList{"--", "-n", "a", "b"} << twoFolders;
        QTest::newRow("a lone dash is a folder") << QStringList{"-", "a", "b"} << twoFolders;
        // This row and the next hold the same two faults in opposite order; the one that comes
        // first on the command line is told.
        QTest::newRow("first fault told: a value") << QStringList{"--jobs", "0", "--fast", "a", "b"} << jobs;
        QTest::newRow("first fault told: an option") << QStringList{"--fast", "--jobs", "0", "a", "b"}
                                                     << "unknown option: --fast";
        // --match takes "-n" as its pattern. So this is no dry run, and the fault left is --all
        // together with --match.
        QTest::newRow("the next argument is the value") << QStringList{"--match", "-n", "--all", "a", "b"}
                                                        << "--all takes every file, and --match only those it names";
        QTest::newRow("jobs without number") << QStringList{"a", "b", "--jobs"} << jobs;
        // In a bundle the value of -j may follow in the next argument, and here there is none.
        QTest::newRow("bundled jobs without number") << QStringList{"a", "b", "-rj"} << jobs;
        QTest::newRow("zero jobs") << QStringList{"-j0", "a", "b"} << jobs;
        QTest::newRow("jobs not a number") << QStringList{"--jobs=two", "a", "b"} << jobs;
        // "r" is read as the number of jobs and not as -r, so the fault is the value.
        QTest::newRow("letters after -j are its value") << QStringList{"-jr", "a", "b"} << jobs;
        // Parts count from 0, so the last of three is 2/3, and 3/3 is the first one out of range.
        QTest::newRow("part out of range") << QStringList{"--part", "3/3", "a", "b"} << part;
        QTest::newRow("part without count") << QStringList{"--part=1", "a", "b"} << part;
        QTest::newRow("part not a number") << QStringList{"--part", "a/2", "a", "b"} << part;
        QTest::newRow("report without file") << QStringList{"a", "b", "--report"} << report;
        QTest::newRow("report with an empty name") << QStringList{"--report=", "a", "b"} << report;
        QTest::newRow("dry run and verify") << QStringList{"-n", "--verify", "a", "b"}
                                            << "--verify reads back the copies written, and --dry-run writes none";
        const QString continueNeedsReport = "--continue reads the report of the runs before: it needs --report FILE";
        QTest::newRow("continue without report") << QStringList{"--continue", "a", "b"} << continueNeedsReport;
        QTest::newRow("continue with report on standard output")
            << QStringList{"--continue", "--report=-", "a", "b"} << continueNeedsReport;
        QTest::newRow("continue a dry run") << QStringList{"-n", "--continue", "--report", "r", "a", "b"}
                                            << "--continue goes on from the files written, and --dry-run looks at none";
        QTest::newRow("checksums of a dry run") << QStringList{"--checksums", "c", "-n", "a", "b"}
                                                << "--checksums lists the copies written, and --dry-run writes none";
        QTest::newRow("checksums to standard output") << QStringList{"--checksums", "-", "a", "b"}
                                                      << "--checksums takes a file name";
    }
    void usageError() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        const fixtures::CliRun result = fixtures::runLorvaneClean(arguments);
        QCOMPARE(result.exitCode, 2);
        // Compared as a whole: exactly the error and the hint, with nothing before or after.
        QCOMPARE(result.err, "lorvane-clean: " + error + "\n" + kTryHelp);
        QCOMPARE(result.out, QString());
        QVERIFY(QDir(dest_->path()).isEmpty());
    }

    // Flags bundled: a recursive dry run.
    void bundledFlagsAreEachApplied() {
        // Both letters of -rn must have worked: only one of the 5 good files lies in the top
        // folder, so the count needs -r, and "Would modify" needs -n. The exit status is 1 for the
        // three files that can't be saved.
        const QString src = source_->filePath("archive"), dst = dest_->filePath("clean");
        makeArchive(src);
        const fixtures::CliRun dry = fixtures::runLorvaneClean({"-rn", src, dst});
        QCOMPARE(dry.exitCode, 1);
        QCOMPARE(dry.out, QString("Would modify 5 file(s).\n"));
        QVERIFY(!QFileInfo::exists(dst));
    }

    // The jobs asked for, one more than the default, run at once in every form of the option.
    void jobsAreTakenInEveryForm_data() {
        // "%1" stands for the number, which the test puts in once it knows the number of
        // processors.
        QTest::addColumn<QStringList>("options");
        QTest::newRow("-j N") << QStringList{"-j", "%1"};
        QTest::newRow("-jN") << QStringList{"-j%1"};
        QTest::newRow("-rjN") << QStringList{"-rj%1"};
        QTest::newRow("-rj N") << QStringList{"-rj", "%1"};
        QTest::newRow("--jobs N") << QStringList{"--jobs", "%1"};
        QTest::newRow("--jobs=N") << QStringList{"--jobs=%1"};
    }
    void jobsAreTakenInEveryForm() {
        QFETCH(QStringList, options);
        // One more than the processors, so a form of the option that was ignored couldn't give the
        // right count by way of the default.
        const auto jobs = static_cast<std::size_t>(::sysconf(_SC_NPROCESSORS_ONLN)) + 1;
        // With 8 processors this makes 9 jobs and 180 copies.
        for (std::size_t i = 0; i < 20 * jobs; ++i)  // enough that every job takes a file
            QVERIFY(QFile::copy(source_->filePath("a.ima"), source_->filePath(QString("f%1.ima").arg(i))));
        options.replaceInStrings("%1", QString::number(jobs));
        // workersAtOnce returns fewer than jobs when its minute passes without enough workers, and
        // more if a scan finds too many; both fail here.
        QCOMPARE(workersAtOnce(options << source_->path() << dest_->path(), jobs), jobs);
    }

    void helpHasALineForEveryOption() {
        const fixtures::CliRun help = fixtures::runLorvaneClean({"--help"});
        QCOMPARE(help.exitCode, 0);
        const QStringList lines = help.out.split('\n');
        // The pattern wants the option at its place in the line: two spaces, then "-j, " or four
        // spaces, then the long name. A mention in another option's text doesn't count, and
        // neither do two lines for the same option.
        for (const char* option : {"--jobs", "--recursive", "--report", "--continue", "--checksums", "--dry-run",
                                   "--verify", "--part", "--merge-reports", "--match", "--all", "--quiet", "--help", "--version"})
            QCOMPARE(lines.filter(QRegularExpression(QString("^  (-., |    )%1\\b").arg(option))).size(), 1);
    }

    // Which files a recursive run takes: by pattern (in any letter case, bytes against bytes),
    // or every file, those the toolkit reads as DICOM (a bare data set too) cleaned and the
    // rest left alone, each with what it holds; the summary counts what was left alone and
    // what matched no pattern, and a run that took nothing says how to. The copy a killed
    // run left in its staging folder is never taken.
    void selectionTakesTheFilesItNames_data() {
        // The tree holds 11 files outside the staging folder, and in every recursive row the
        // numbers in the summary add up to that: by default 1 written, 1 not saved and 9 that
        // matched nothing.
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("saved");
        QTest::addColumn<QStringList>("notSaved");
        QTest::addColumn<QStringList>("leftAlone");
        QTest::addColumn<QString>("summary");
        QTest::newRow("default") << QStringList{"-r"} << QStringList{"a.ima"} << QStringList{"bad.ima"}
                                 << QStringList() << "1 written, 1 not saved, 9 matched no pattern";
        QTest::newRow("*.dcm") << QStringList{"-r", "--match", "*.dcm"}
                               << QStringList{"b.DCM", "sub/bare.dcm", "sub/d.dcm", "\u00e9.dcm"} << QStringList()
                               << QStringList() << "4 written, 7 matched no pattern";
        QTest::newRow("two patterns") << QStringList{"-r", "--match=*.dcm", "--match", "*.IMA"}
                                      << QStringList{"a.ima", "b.DCM", "sub/bare.dcm", "sub/d.dcm", "\u00e9.dcm"}
                                      << QStringList{"bad.ima"} << QStringList()
                                      << "5 written, 1 not saved, 5 matched no pattern";
        QTest::newRow("? is one byte") << QStringList{"-r", "--match", "?.dcm"} << QStringList{"b.DCM", "sub/d.dcm"}
                                       << QStringList() << QStringList() << "2 written, 9 matched no pattern";
        QTest::newRow("all") << QStringList{"-r", "--all"}
                             << QStringList{"a.ima", "b.DCM", "c", "sub/bare.dcm", "sub/d.dcm", "sub/e", "\u00e9.dcm"}
                             << QStringList() << QStringList{"bad.ima", "notes.txt", "photo.jpg", "sub/readme"}
                             << "7 written, 4 left alone";
        // Without -r the four files below sub aren't seen at all, so only 4 + 3 of the 11 are
        // counted.
        QTest::newRow("all, one folder") << QStringList{"--all"} << QStringList{"a.ima", "b.DCM", "c", "\u00e9.dcm"}
                                         << QStringList() << QStringList{"bad.ima", "notes.txt", "photo.jpg"}
                                         << "4 written, 3 left alone";
        // Nothing saved, failed or left alone: the only row in which the hint about --match and
        // --all must appear.
        QTest::newRow("nothing matched") << QStringList{"-r", "--match", "*.dicom"} << QStringList() << QStringList()
                                         << QStringList() << "0 written, 11 matched no pattern";
    }
    void selectionTakesTheFilesItNames() {
        QFETCH(QStringList, options);
        QFETCH(QStringList, saved);
        QFETCH(QStringList, notSaved);
        QFETCH(QStringList, leftAlone);
        QFETCH(QString, summary);
        const QString src = source_->filePath("tree"), dst = dest_->filePath("out"), report = dest_->filePath("r.jsonl");
        // The destination is made beforehand because the row without -r needs it to exist.
        QVERIFY(QDir().mkpath(src + "/sub/.lorvane-0123456789abcdef") && QDir().mkpath(dst));
        auto image = fixtures::makeImage();
        // The last of these is a good image inside a staging folder. If it were taken, the count
        // would come to 12.
        for (const QString name : {"a.ima", "b.DCM", "c", "sub/d.dcm", "sub/e", "\u00e9.dcm", "sub/.lorvane-0123456789abcdef/0.tmp"})
            fixtures::save(*image, (src + "/" + name).toStdString(), EXS_LittleEndianExplicit);
        // EWM_dataset writes the data set alone, without preamble and meta information, so this
        // file has no "DICM" to be known by.
        fixtures::save(*image, (src + "/sub/bare.dcm").toStdString(), EXS_LittleEndianImplicit, EWM_dataset);
        // Long enough to have bytes at 128 to 131, where a DICOM file has its "DICM"; sub/readme,
        // by contrast, is too short to have any there.
        const std::string longText(200, 'x');  // past byte 132, without "DICM"
        fixtures::writeBytes((src + "/bad.ima").toStdString(), longText);
        fixtures::writeBytes((src + "/notes.txt").toStdString(), longText);
        fixtures::writeBytes((src + "/sub/readme").toStdString(), "short");
        // as a killed run leaves its staging folder: the user's own, mode 0700
        QVERIFY(QFile::setPermissions(src + "/sub/.lorvane-0123456789abcdef", QFile::Permissions(0x7000)));
        fixtures::writeBytes((src + "/photo.jpg").toStdString(),
                             QByteArray::fromHex("ffd8ffe000104a46494600010100000100010000ffd9").toStdString());
        // What the report must say each file left alone contains; for a file that isn't text, that
        // is its first bytes.
        const std::map<QString, QString> holds = {{"bad.ima", "text"}, {"notes.txt", "text"},
                                                  {"sub/readme", "text"}, {"photo.jpg", "begins FF D8 FF E0"}};

        const fixtures::CliRun run = fixtures::runLorvaneClean(options + QStringList{"--report", report, src, dst});
        // Files left alone or not matched are no failure; only those not saved make the status 1.
        QCOMPARE(run.exitCode, notSaved.isEmpty() ? 0 : 1);
        QVERIFY2(run.err.endsWith("lorvane-clean: " + summary + "\n"), qPrintable(run.err));
        const QString nothingTaken = "lorvane-clean: 11 file(s) matched no pattern, and none was cleaned: "
                                     "--match GLOB takes files by name, --all every DICOM file\n";
        QCOMPARE(run.err.contains(nothingTaken), saved.isEmpty() && notSaved.isEmpty() && leftAlone.isEmpty());
        for (const QString& name : leftAlone)  // not an error, and no toolkit's words about it
            QVERIFY2(!run.err.contains(src + "/" + name), qPrintable(run.err));
        QCOMPARE(run.out, QString("Done. %1 file(s) modified.\n").arg(saved.size()));
        // filesBelow returns a sorted list, so the expected names have to be sorted the same way.
        saved.sort();
        QCOMPARE(filesBelow(dst), saved);
        std::map<QString, QString> expected;
        for (const QString& name : saved) expected[name] = "saved";
        for (const QString& name : notSaved) expected[name] = "not-saved";
        for (const QString& name : leftAlone) expected[name] = "left-alone";
        const std::vector<QJsonObject> lines = readReport(report);
        std::map<QString, QString> told;
        // A file that matched no pattern has no line of its own in the report, so told must be
        // equal to the files the options took and nothing more.
        for (const auto& [source, line] : bySource(lines)) {
            told[source] = line["outcome"].toString();
            if (line["outcome"].toString() == "left-alone")
                QCOMPARE(line["reason"].toString(), "not a DICOM file: " + holds.at(source));
            else if (line["outcome"].toString() == "not-saved")
                QCOMPARE(line["reason"].toString(), QString("not a DICOM file"));
        }
        QCOMPARE(told, expected);
        QCOMPARE(lines.back()["totals"]["left_alone"].toInt(), leftAlone.size());
    }

    // Two jobs on a terminal, every other file one the toolkit warns about: each of its lines
    // names its file and is a line of its own, the progress line cleared before it (never
    // cut), and the report's record of the file holds the same lines. Quiet: no toolkit
    // line and no progress line, the error line and the summary still there.
    void toolkitMessagesNameTheirFile_data() {
        QTest::addColumn<bool>("quiet");
        QTest::newRow("told") << false;
        QTest::newRow("quiet") << true;
    }
    void toolkitMessagesNameTheirFile() {
        QFETCH(bool, quiet);
        const QString kWarning = "W: DcmFileFormat: Value of SOPInstanceUID in MetaHeader and Dataset is different";
        const std::string plain = fixtures::readBytes(source_->filePath("a.ima").toStdString());
        // The UID stands in the file twice, first in the meta information. Changing the last
        // character of the first one keeps all lengths right, so the file stays readable and draws
        // only the toolkit's warning.
        std::string warned = plain;  // the meta information's SOP instance UID differs from the data set's
        const std::size_t uid = warned.find(fixtures::kSopInstanceUid);
        QVERIFY(uid != std::string::npos && warned.find(fixtures::kSopInstanceUid, uid + 1) != std::string::npos);
        warned[uid + std::strlen(fixtures::kSopInstanceUid) - 1] = '2';
        QVERIFY(QFile::remove(source_->filePath("a.ima")));
        constexpr int kFiles = 8;
        // Even numbers are plain files such as f0.ima, odd ones carry the warning and a "w", such
        // as f1w.ima.
        for (int i = 0; i < kFiles; ++i)
            fixtures::writeBytes(source_->filePath(QString("f%1%2.ima").arg(i).arg(i % 2 ? "w" : "")).toStdString(),
                                 i % 2 ? warned : plain);
        fixtures::writeBytes(source_->filePath("f9.ima").toStdString(), "not an image");
        const QString report = dest_->filePath("r.jsonl");
        QStringList options{"--jobs", "2", "--report", report, source_->path(), dest_->filePath("out")};
        if (quiet) options.prepend("-q");
        QVERIFY(QDir(dest_->path()).mkdir("out"));

        // On a terminal both streams arrive together in out, just as a user sees them.
        const fixtures::CliRun run = fixtures::runLorvaneCleanOnTerminal(options);
        QCOMPARE(run.exitCode, 1);
        // Back to the start of the line, then erase to its end: what the program sends to clear
        // its progress line.
        const QString clear = "\r\033[K";
        const QRegularExpression progress("^\\d+/\\d+ files, [\\d.]+ files/s, \\S+ left$");
        int progressDrawn = 0;
        QStringList visible;  // each line as the terminal shows it once written
        for (const QString& line : run.out.split('\n')) {
            // What stands before a clear has been wiped from the screen, and the last piece is
            // what remains. So "3/9 files, 2.0 files/s, 3s left", a clear and "Error ..." leave
            // only the error visible.
            QStringList pieces = line.split(clear);
            visible << pieces.takeLast();
            for (const QString& overwritten : pieces) {
                // Each piece wiped must be a whole progress line or nothing. Part of a message in
                // front of a clear would mean that two outputs ran into each other.
                QVERIFY2(overwritten.isEmpty() || progress.match(overwritten).hasMatch(), qPrintable(line));
                progressDrawn += !overwritten.isEmpty();
            }
            QVERIFY2(!visible.last().contains('\r') && !visible.last().contains('\033'), qPrintable(line));
        }
        // Shows also that the told run did draw its progress, without which the checks in the loop
        // would have had nothing to look at.
        QCOMPARE(progressDrawn > 0, !quiet);
        QVERIFY(visible.contains("Error saving file: " + dest_->filePath("out/f9.ima") + " (not a DICOM file)"));
        QVERIFY(visible.contains("lorvane-clean: 8 written, 1 not saved"));

        std::map<QString, QStringList> named;  // toolkit lines by the file they name
        // A line "lorvane-clean: SOURCE/f1w.ima: W: text" is filed under f1w.ima as "W: text". A
        // toolkit line that doesn't begin this way goes under "?", a name the report never has, so
        // the comparison at the end fails.
        const QString prefix = "lorvane-clean: " + source_->path() + "/";
        for (const QString& line : visible)
            if (line.contains(QRegularExpression("\\b[WE]: ")))
                named[line.startsWith(prefix) ? line.mid(prefix.size()).section(": ", 0, 0) : "?"]
                    << line.section(": ", 2);
        // The same messages as the report holds them, collected under the same names, so that the
        // two maps can be compared directly. The files without messages get no entry.
        std::map<QString, QStringList> recorded;
        for (const auto& [source, line] : bySource(readReport(report)))
            for (const QJsonValue message : line["messages"].toArray()) recorded[source] << message.toString();
        for (int i = 0; i < kFiles; ++i) {
            const QString name = QString("f%1%2.ima").arg(i).arg(i % 2 ? "w" : "");
            // Each odd file has an entry and no even one, so a warning can't have been filed under
            // its neighbour, although two files are in work at once.
            QCOMPARE(recorded.count(name), std::size_t(i % 2));
            if (i % 2) QVERIFY(recorded[name].contains(kWarning));
        }
        // The report keeps the toolkit's messages in a quiet run too; quiet changes only what the
        // terminal shows.
        QVERIFY(recorded.count("f9.ima"));  // the toolkit's words on what it read
        if (quiet)
            QCOMPARE(named, (std::map<QString, QStringList>()));
        else
            QCOMPARE(named, recorded);
    }

    // An archive as a user cleans it: the tree mirrored, each good file written as a flat run
    // writes it, every file reported once with what became of it.
    void archiveRunMirrorsTheTreeAndReportsEveryFile() {
        const QString src = source_->filePath("archive"), dst = dest_->filePath("clean");
        const QString report = dest_->filePath("r.jsonl");
        makeArchive(src);
        const fixtures::CliRun run =
            fixtures::runLorvaneClean({"-r", "--verify", "--report", report, "--jobs", "2", src, dst});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QString("Done. 5 file(s) modified.\n"));
        QVERIFY2(run.err.endsWith("lorvane-clean: 5 written, 3 not saved\n"), qPrintable(run.err));

        // The yardstick for the recursive run: every folder of the archive cleaned by a run of its
        // own, without -r, into a tree of the same shape.
        const QString flat = dest_->filePath("flat");
        for (const QString folder : {"", "pA/st1/se1", "pA/st1/se2", "pB/st2/se3"}) {
            QVERIFY(QDir().mkpath(flat + "/" + folder));
            fixtures::runLorvaneClean({src + "/" + folder, flat + "/" + folder});
        }
        QStringList saved;
        for (const ArchiveFile& file : kArchive)
            if (savedInArchive(file)) saved << file.path;
        saved.sort();
        QCOMPARE(filesBelow(dst), saved);
        // Byte for byte the same, so neither -r, --verify nor a second job may change what is
        // written.
        for (const QString& file : saved)
            QVERIFY2(fixtures::readBytes((dst + "/" + file).toStdString()) ==
                         fixtures::readBytes((flat + "/" + file).toStdString()), qPrintable(file));

        const std::vector<QJsonObject> lines = readReport(report);
        // Ten lines: the run, the 8 files of the archive and the totals.
        QCOMPARE(lines.size(), kArchive.size() + 2);
        const QJsonObject started = lines.front()["run"].toObject();
        QCOMPARE(started["source"].toString(), src);
        QCOMPARE(started["dest"].toString(), dst);
        QCOMPARE(started["options"]["verify"], QJsonValue(true));
        const std::map<QString, QJsonObject> files = bySource(lines);
        for (const ArchiveFile& file : kArchive) {
            QVERIFY2(files.count(file.path), qPrintable(file.path));
            const QJsonObject& line = files.at(file.path);
            const QString source = src + "/" + file.path, output = dst + "/" + file.path;
            // Both paths are told relative to their top folders, and since the tree is mirrored
            // they are the same.
            QCOMPARE(line["destination"].toString(), file.path);
            // Size and hash of the source are told for files that weren't saved, too.
            QCOMPARE(line["source_size"].toInteger(), QFileInfo(source).size());
            QCOMPARE(line["source_sha256"].toString(), sha256Of(source));
            if (savedInArchive(file)) {
                QCOMPARE(line["outcome"].toString(), QString("saved"));
                QVERIFY(line["reason"].isNull());
                QCOMPARE(line["transfer_syntax"].toString(), file.expected);
                QCOMPARE(line["removed"].toArray(), kAllRemoved);
                QCOMPARE(line["output_size"].toInteger(), QFileInfo(output).size());
                QCOMPARE(line["output_sha256"].toString(), sha256Of(output));
            } else {
                // A file not saved has its reason, an empty list of removed tags and null for what
                // there is no output to take it from.
                QCOMPARE(line["outcome"].toString(), QString("not-saved"));
                QCOMPARE(line["reason"].toString(), file.expected);
                QCOMPARE(line["removed"].toArray(), QJsonArray());
                QVERIFY(line["output_size"].isNull() && line["output_sha256"].isNull());
            }
        }
        // The whole object is compared, so a counter added to the program has to be added here as
        // well. The 5 saved and 3 not saved make up the 8 files.
        const QJsonObject totals{{"files", 8},      {"saved", 5},   {"already_saved", 0},
                                 {"not_saved", 3},  {"skipped", 0}, {"left_alone", 0},
                                 {"matched_no_pattern", 0},         {"folders_unreadable", 0}};
        QCOMPARE(lines.back()["totals"].toObject(), totals);
    }

    // A dry run writes nothing, not even DEST, and its report is the run's that follows,
    // but for the outputs.
    void dryRunWritesNothingAndTellsWhatTheRunThenDoes() {
        const QString src = source_->filePath("archive"), dst = dest_->filePath("clean");
        // Both reports lie beside dst and not in it, because the dry run must leave dst missing.
        const QString dryReport = dest_->filePath("dry.jsonl"), realReport = dest_->filePath("real.jsonl");
        makeArchive(src);
        const fixtures::CliRun dry = fixtures::runLorvaneClean({"-r", "-n", "--report", dryReport, src, dst});
        QCOMPARE(dry.exitCode, 1);
        QCOMPARE(dry.out, QString("Would modify 5 file(s).\n"));
        QVERIFY2(dry.err.endsWith("lorvane-clean: 5 would be written, 3 would not be saved\n"), qPrintable(dry.err));
        QVERIFY(dry.err.contains("Would not save file: " + dst + "/pA/st1/se2/bad.ima (not a DICOM file)\n"));
        QVERIFY(!QFileInfo::exists(dst));

        // Comes after the dry run and its checks, since this one creates dst.
        QCOMPARE(fixtures::runLorvaneClean({"-r", "--report", realReport, src, dst}).exitCode, 1);
        const std::vector<QJsonObject> dryLines = readReport(dryReport), realLines = readReport(realReport);
        QCOMPARE(dryLines.size(), realLines.size());
        // Leaves out the first line, which describes the run, and the last, which has the totals;
        // every line between belongs to a file. Since the lines are compared by position, both
        // runs must tell the files in the same order.
        for (std::size_t i = 1; i + 1 < dryLines.size(); ++i) {
            for (const char* key : {"source", "outcome", "reason", "removed", "transfer_syntax", "source_sha256"})
                QCOMPARE(dryLines[i][key], realLines[i][key]);
            QVERIFY(dryLines[i]["output_sha256"].isNull());
        }
        // A dry run counts as saved what it would save, so the totals agree although it wrote
        // nothing; only dry_run tells the two apart.
        QCOMPARE(dryLines.back()["totals"], realLines.back()["totals"]);
        QCOMPARE(dryLines.back()["dry_run"], QJsonValue(true));
    }

    // Three parts, each run on its own, write what one run writes and tell each file once.
    void partsTogetherWriteWhatOneRunWrites() {
        const QString src = source_->filePath("archive"), one = dest_->filePath("one"), parts = dest_->filePath("parts");
        makeArchive(src);
        fixtures::runLorvaneClean({"-r", src, one});
        std::map<QString, int> told;
        // Parts 0/3, 1/3 and 2/3 write into the same folder, one after the other, each with a
        // report of its own.
        for (int part = 0; part < 3; ++part) {
            const QString report = dest_->filePath(QString("part%1.jsonl").arg(part));
            fixtures::runLorvaneClean({"-r", "--part", QString("%1/3").arg(part), "--report", report, src, parts});
            for (const auto& [source, line] : bySource(readReport(report))) ++told[source];
        }
        // Together with the loop below: no file is missing, none is extra, and each has the same
        // bytes as from a single run.
        QCOMPARE(filesBelow(parts), filesBelow(one));
        for (const QString& file : filesBelow(one))
            QVERIFY(fixtures::readBytes((one + "/" + file).toStdString()) ==
                    fixtures::readBytes((parts + "/" + file).toStdString()));
        // A count of 0 would mean that no part took the file, a count of 2 that two parts did. The
        // size check after it rules out any path that isn't in the archive.
        for (const ArchiveFile& file : kArchive) QCOMPARE(told[file.path], 1);
        QCOMPARE(told.size(), kArchive.size());
    }

    // A link to its own folder would loop if followed; a DEST inside SOURCE would be cleaned
    // again by the next run.
    void recursiveRunSkipsLinksToFoldersAndItsOwnDestination() {
        QVERIFY(QDir(source_->path()).mkdir("sub"));
        QVERIFY(QFile::copy(source_->filePath("a.ima"), source_->filePath("sub/b.ima")));
        // The target is relative to the link, so sub/loop leads back to sub.
        QVERIFY(QFile::link(".", source_->filePath("sub/loop")));
        const QString out = source_->filePath("out");
        // In the second run the destination already holds two copies below the source. If they
        // were taken as input, the count would be 4 and not 2.
        for (int run = 0; run < 2; ++run) {
            const fixtures::CliRun result = fixtures::runLorvaneClean({"-r", source_->path(), out});
            QCOMPARE(result.exitCode, 0);
            QCOMPARE(result.out, QString("Done. 2 file(s) modified.\n"));
            // The skipped link is told, but it isn't an error: the exit status is 0.
            QCOMPARE(result.err, "lorvane-clean: skipped link to a folder: " + source_->filePath("sub/loop") +
                                     "\nlorvane-clean: 2 written\n");
        }
        QCOMPARE(filesBelow(out), QStringList({"a.ima", "sub/b.ima"}));
    }

    // Source folders their owner may not write into: the run, as a user other than root,
    // still writes into their copies, which end with the source folders' modes.
    void readOnlyFoldersAreMirroredWithTheirModes() {
        QTemporaryDir root;
        // The folder has to be passable for the user the program may be switched to.
        QVERIFY(QFile::setPermissions(root.path(), QFile::Permissions(0x7755)));
        const QString src = root.filePath("src"), writable = root.filePath("writable");
        QVERIFY(QDir().mkpath(src + "/p/q") && QDir().mkpath(writable));
        QVERIFY(QFile::copy(source_->filePath("a.ima"), src + "/p/a.ima"));
        QVERIFY(QFile::copy(source_->filePath("a.ima"), src + "/p/q/b.ima"));
        // Everyone may read the files, so the other user can open them; like the folders, they are
        // protected only after the copying is done.
        for (const QString& file : {src + "/p/a.ima", src + "/p/q/b.ima"})
            QVERIFY(QFile::setPermissions(file, QFile::Permissions(0x4444)));
        // The one place where the other user can make the output folder.
        QVERIFY(QFile::setPermissions(writable, QFile::Permissions(0x7777)));
        QVERIFY(QFile::setPermissions(src + "/p/q", QFile::Permissions(0x5555)));
        QVERIFY(QFile::setPermissions(src + "/p", QFile::Permissions(0x5555)));
        const QString program = fixtures::reachableLorvaneClean(root.path());
        const QString out = writable + "/out";

        // The umask is set so that the result doesn't depend on the one the test was started with.
        // It has to be done in the child, and the privileges are dropped there as well, before the
        // program starts.
        const fixtures::CliRun run = fixtures::runLorvaneClean({"-r", src, out}, [] {
            ::umask(022);
            fixtures::dropPrivilegesIfRoot();
        }, program);
        if (run.exitCode == fixtures::kCannotDropPrivileges) QSKIP("running as root, and can't drop to an unprivileged user");
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(filesBelow(out), QStringList({"p/a.ima", "p/q/b.ima"}));
        for (const QString& folder : {out + "/p", out + "/p/q"}) {
            struct stat info {};
            QVERIFY(::stat(folder.toLocal8Bit().constData(), &info) == 0);
            // The program has to write into the copies of folders that are themselves read-only,
            // so this mode can only be set after their files are in. The mask covers the setuid,
            // setgid and sticky bits too.
            QCOMPARE(info.st_mode & 07777, mode_t{0555});
        }
        QVERIFY(QFile::setPermissions(src + "/p", QFile::Permissions(0x7755)));  // for the clean-up
        QVERIFY(QFile::setPermissions(src + "/p/q", QFile::Permissions(0x7755)));
    }

    // With --report -, standard output holds the report alone; a name that is not UTF-8
    // comes back byte for byte from it.
    void reportOnStandardOutputKeepsEveryName() {
        // The bytes FF and FE occur nowhere in valid UTF-8, so this name can't be written as JSON
        // text without loss.
        const std::string oddName = "\xff\xfe odd.ima";
        const std::string sourceFile = source_->path().toStdString() + "/" + oddName;
        const std::string destFile = dest_->path().toStdString() + "/" + oddName;
        // Declared before the files are made and after their paths, so it removes them on each way
        // out of the test. Unlinking a file that was never written does no harm here.
        const auto removeOddFiles = qScopeGuard([&] {  // a name QTemporaryDir can't remove
            ::unlink(sourceFile.c_str());
            ::unlink(destFile.c_str());
        });
        fixtures::writeBytes(sourceFile, fixtures::readBytes(source_->filePath("a.ima").toStdString()));
        const fixtures::CliRun result = fixtures::runLorvaneClean({"--report", "-", source_->path(), dest_->path()});
        QCOMPARE(result.exitCode, 0);
        // Standard output belongs to the report here, so the "Done." line moves to standard error.
        QCOMPARE(result.err, QString("lorvane-clean: 2 written\nDone. 2 file(s) modified.\n"));
        const std::vector<QJsonObject> lines = parseReport(result.out.toUtf8());
        // The run, two files and the totals. a.ima comes first, since the odd name begins with a
        // byte above all ASCII letters.
        QCOMPARE(lines.size(), std::size_t{4});
        // Only a name that needs it gets the base64 field.
        QVERIFY(!lines[1].contains("source_base64"));
        const QByteArray recovered = QByteArray::fromBase64(lines[2]["source_base64"].toString().toLatin1());
        QCOMPARE(recovered.toStdString(), oddName);
        QCOMPARE(lines[2]["outcome"].toString(), QString("saved"));
        // Checked with the raw bytes, because a QString couldn't hold the name unchanged.
        QVERIFY(::access(destFile.c_str(), F_OK) == 0);
    }

    void versionIsOneLineOnStandardOutput() {
        // The folders given with it are ignored: --version prints its line, ends with 0 and cleans
        // nothing.
        const fixtures::CliRun result =
            fixtures::runLorvaneClean({"--version", source_->path(), dest_->path()});
        QCOMPARE(result.exitCode, 0);
        QVERIFY2(QRegularExpression("^lorvane-clean \\d+(\\.\\d+)+\n$").match(result.out).hasMatch(),
                 qPrintable(result.out));
        QVERIFY(QDir(dest_->path()).isEmpty());
    }
};

// No GUI application is created, so these tests run without a display.
QTEST_GUILESS_MAIN(CliTest)
#include "test_cli.moc"
