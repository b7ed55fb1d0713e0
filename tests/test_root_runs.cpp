// lorvane-clean run by root over folders another user (65534) can write into, that user
// trying to make the run write, read or change what they couldn't themselves. Races are
// made certain by freezing the run's worker while the other user acts.
#include "support/dicom_fixtures.h"
#include "support/run_outputs.h"
#include "support/worker_processes.h"

#include <dcmtk/dcmdata/dcdeftag.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr uid_t kOtherUser = 65534;

// Runs act in a child process as the other user; whether all of it succeeded.
bool asOtherUser(const std::function<bool()>& act) {
    const pid_t child = ::fork();
    if (child == 0) {
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(kOtherUser) == 0 && ::setuid(kOtherUser) == 0;
        ::_exit(dropped && act() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool symlinkAt(const std::string& target, const std::string& link) { return ::symlink(target.c_str(), link.c_str()) == 0; }

mode_t modeOf(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

bool otherUserCanRead(const std::string& path) {
    return asOtherUser([&] {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
        return fd >= 0;
    });
}

// A default ACL on folder that lets the other user read and write what is made in it.
bool grantOtherUserByDefault(const std::string& folder) {
    struct Entry {
        std::uint16_t tag, permissions;
        std::uint32_t id;
    };
    struct {
        std::uint32_t version = 2;
        Entry entries[5] = {{0x01, 7, ~0u}, {0x02, 7, kOtherUser}, {0x04, 7, ~0u}, {0x10, 7, ~0u}, {0x20, 7, ~0u}};
    } acl;
    return ::setxattr(folder.c_str(), "system.posix_acl_default", &acl, sizeof acl, 0) == 0;
}

// Whether process is stopped, waiting at most a minute for it to be.
bool becomesStopped(pid_t process) {
    for (int wait = 0; wait < 6000 && fixtures::processState(process) != 'T'; ++wait) ::usleep(10000);
    return fixtures::processState(process) == 'T';
}

// lorvane-clean run to its end, or for a minute at most: then killed, with exit code -1.
struct Outcome {
    int exitCode;
    QString err;
};
Outcome runForAMinute(const QStringList& arguments) {
    QProcess process;
    process.start(LORVANE_CLEAN_PATH, arguments);
    const bool ended = process.waitForFinished(60000);
    if (!ended) process.kill(), process.waitForFinished();
    const bool normal = ended && process.exitStatus() == QProcess::NormalExit;
    return {normal ? process.exitCode() : -1, QString::fromLocal8Bit(process.readAllStandardError())};
}

// lorvane-clean, started, held with its worker frozen until thawed.
class FrozenRun {
public:
    explicit FrozenRun(const QStringList& arguments) {
        process_.start(LORVANE_CLEAN_PATH, arguments);
        if (process_.waitForStarted()) worker_ = fixtures::freezeFirstWorkerOf(static_cast<pid_t>(process_.processId()));
    }
    bool frozen() const { return worker_ > 0; }

    // Lets the worker go on and waits for the run's end: its exit status.
    int finish() {
        if (worker_ > 0) ::kill(worker_, SIGCONT);
        return awaitEnd(120000);
    }
    // Waits for the run's end with its worker as it is: its exit status, or -1 if it didn't
    // end within the time given.
    int awaitEnd(int milliseconds) {
        if (!process_.waitForFinished(milliseconds)) return -1;
        err_ = QString::fromLocal8Bit(process_.readAllStandardError());
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    void signal(int number) { ::kill(static_cast<pid_t>(process_.processId()), number); }
    const QString& err() const { return err_; }

private:
    QProcess process_;
    pid_t worker_ = -1;
    QString err_;
};

}  // namespace

class RootRunsTest : public QObject {
    Q_OBJECT

    std::optional<QTemporaryDir> dir_;

    std::string at(const char* relative) const { return dir_->filePath(relative).toStdString(); }
    QString q(const char* relative) const { return dir_->filePath(relative); }

    void writeImage(const char* relative, const char* patient = "Doe^Jane") {
        auto image = fixtures::makeImage(patient);
        fixtures::save(*image, at(relative), EXS_LittleEndianExplicit);
    }

    QStringList entriesOf(const char* folder) const {
        return QDir(q(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    bool isCleaned(const std::string& path) {
        auto file = fixtures::load(path);
        return file && !fixtures::hasTopLevel(*file->getDataset(), DCM_IconImageSequence);
    }

    // A file and a folder that only root may read or write.
    void makeRootOnly() {
        fixtures::writeBytes(at("rootonly"), "root's own");
        QVERIFY(::chmod(at("rootonly").c_str(), 0600) == 0);
        QVERIFY(QDir(dir_->path()).mkdir("rootdir"));
        QVERIFY(::chmod(at("rootdir").c_str(), 0700) == 0);
    }

private slots:
    void initTestCase() {
        if (::geteuid() != 0) QSKIP("runs as root against another user");
    }

    // src and dst, which the other user may write into, in a folder everyone may enter.
    void init() {
        dir_.emplace();
        QVERIFY(::chmod(dir_->path().toLocal8Bit().constData(), 0755) == 0);
        for (const char* folder : {"src", "dst"}) {
            QVERIFY(QDir(dir_->path()).mkdir(folder));
            QVERIFY(::chmod(at(folder).c_str(), 0777) == 0);
        }
        makeRootOnly();
    }

    // The staging folder swapped for a link to a folder of the other user's, whose copy names
    // lead to a file only root may write: the run goes on in the folder it made.
    void stagingFolderSwappedForALinkIsNotWrittenThrough() {
        for (int i = 0; i < 20; ++i) writeImage(QString("src/f%1.ima").arg(i, 2, 10, QChar('0')).toLocal8Bit());
        FrozenRun run({"--jobs", "1", q("src"), q("dst")});
        QVERIFY(run.frozen());
        const QStringList staging = QDir(q("dst")).entryList({".lorvane-*"}, QDir::Dirs | QDir::Hidden);
        QCOMPARE(staging.size(), 1);
        const std::string stagingPath = (q("dst") + "/" + staging[0]).toStdString();
        const std::string rootOnly = at("rootonly");
        const std::string trap = at("dst/trap");
        QVERIFY(asOtherUser([&] {
            bool done = ::rename(stagingPath.c_str(), at("dst/moved").c_str()) == 0 && ::mkdir(trap.c_str(), 0755) == 0;
            for (int i = 0; i < 40 && done; ++i) done = symlinkAt(rootOnly, trap + "/" + std::to_string(i) + ".tmp");
            return done && symlinkAt(trap, stagingPath);
        }));
        const int exitCode = run.finish();
        QVERIFY(fixtures::readBytes(rootOnly) == "root's own");
        QCOMPARE(modeOf(rootOnly), 0600u);
        QCOMPARE(exitCode, 0);
        QCOMPARE(QDir(q("dst")).entryList({"*.ima"}, QDir::Files).size(), 20);
    }

    // A link planted where a folder is to be made: the files for it are not saved, and
    // nothing is written where it leads.
    void plantedFolderLinkIsNotWrittenThrough() {
        QVERIFY(QDir(q("src")).mkdir("b"));
        writeImage("src/b/x.ima");
        writeImage("src/a.ima");
        fixtures::writeBytes(at("rootdir/x.ima"), "root's own");
        const std::string rootDir = at("rootdir");
        QVERIFY(asOtherUser([&] { return symlinkAt(rootDir, at("dst/b")); }));
        QProcess run;
        run.start(LORVANE_CLEAN_PATH, {"-r", q("src"), q("dst")});
        QVERIFY(run.waitForFinished(120000));
        QVERIFY(fixtures::readBytes(at("rootdir/x.ima")) == "root's own");
        QCOMPARE(run.exitCode(), 1);
        QCOMPARE(QDir(q("rootdir")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"x.ima"});
        QCOMPARE(QString::fromLocal8Bit(run.readAllStandardError()),
                 "Error saving file: " + q("dst") + "/b/x.ima (the destination folder is a symbolic link, not followed)\n"
                 "lorvane-clean: 1 written, 1 not saved\n");
        QVERIFY(QFile::exists(q("dst/a.ima")));
    }

    // A folder made for the run, swapped for a link before its mode is given back: the mode
    // of what the link leads to stays (the folder made, moved away, is not found again).
    void modeRestoredOnlyOnTheFolderMade() {
        QVERIFY(QDir(q("src")).mkdir("a"));
        writeImage("src/a/x.ima");
        writeImage("src/a/y.ima");
        QVERIFY(::chmod(at("src/a").c_str(), 0555) == 0);
        FrozenRun run({"--jobs", "1", "-r", q("src"), q("dst")});
        QVERIFY(run.frozen());
        const std::string rootOnly = at("rootonly");
        QVERIFY(asOtherUser([&] {
            return ::rename(at("dst/a").c_str(), at("dst/a-moved").c_str()) == 0 && symlinkAt(rootOnly, at("dst/a"));
        }));
        const int exitCode = run.finish();
        QCOMPARE(modeOf(rootOnly), 0600u);
        QCOMPARE(exitCode, 0);
    }

    // Links in the source: followed when their owner owns what they lead to, never to a file
    // the link's owner couldn't read.
    void linkToAnotherUsersFileIsNotFollowed() {
        writeImage("rootdir/secret.ima", "Secret^Patient");
        QVERIFY(::chmod(at("rootdir").c_str(), 0755) == 0);
        QVERIFY(::chmod(at("rootdir/secret.ima").c_str(), 0600) == 0);
        writeImage("own.ima");
        QVERIFY(::chown(at("own.ima").c_str(), kOtherUser, kOtherUser) == 0);
        writeImage("src/plain.ima");
        const std::string secret = at("rootdir/secret.ima"), own = at("own.ima");
        QVERIFY(asOtherUser([&] { return symlinkAt(secret, at("src/leak.ima")) && symlinkAt(own, at("src/own.ima")); }));
        QProcess run;
        run.start(LORVANE_CLEAN_PATH, {q("src"), q("dst")});
        QVERIFY(run.waitForFinished(120000));
        QVERIFY(!QFile::exists(q("dst/leak.ima")));
        QCOMPARE(run.exitCode(), 1);
        QVERIFY(QFile::exists(q("dst/own.ima")) && QFile::exists(q("dst/plain.ima")));
        QCOMPARE(QString::fromLocal8Bit(run.readAllStandardError()),
                 "lorvane-clean: skipped link: " + q("src") + "/leak.ima (its owner doesn't own the file it leads to)\n"
                 "lorvane-clean: 2 written, 1 not saved\n");
    }

    // A source folder swapped for a link to a folder only root may read, after the listing.
    void sourceFolderSwappedAfterTheListingIsNotRead() {
        writeImage("src/0.ima");
        QVERIFY(QDir(q("src")).mkdir("p"));
        QVERIFY(::chmod(at("src/p").c_str(), 0777) == 0);
        writeImage("src/p/a.ima");
        writeImage("rootdir/a.ima", "Secret^Patient");
        FrozenRun run({"--jobs", "1", "-r", q("src"), q("dst")});
        QVERIFY(run.frozen());
        const std::string rootDir = at("rootdir");
        QVERIFY(asOtherUser([&] {
            return ::rename(at("src/p").c_str(), at("src/p-old").c_str()) == 0 && symlinkAt(rootDir, at("src/p"));
        }));
        const int exitCode = run.finish();
        QVERIFY(!QFile::exists(q("dst/p/a.ima")));
        QCOMPARE(exitCode, 1);
        QVERIFY(run.err().contains("/p/a.ima (its folder was replaced during the run)"));
    }

    // The files the run writes or reads besides SOURCE and DEST, at a name where the other
    // user can plant something (in DEST, or in a shared sticky folder): the run is refused
    // with one line, and nothing outside DEST is written, made, emptied or read for them.
    void runsOwnFilesAreNotReachedThroughWhatOthersPlant_data() {
        QTest::addColumn<QString>("folder");       // dst (0777) or shared (1777)
        QTest::addColumn<QString>("plant");        // what is at the name
        QTest::addColumn<QStringList>("options");  // %F the name, %P a part report of root's, %W a whole's
        const QStringList folders{"%S", "%D"};
        QTest::newRow("report: link in DEST") << "dst" << "link" << QStringList{"--report", "%F"} + folders;
        QTest::newRow("dry run's report: link in DEST") << "dst" << "link" << QStringList{"-n", "--report", "%F"} + folders;
        QTest::newRow("report: new, in DEST") << "dst" << "nothing" << QStringList{"--report", "%F"} + folders;
        QTest::newRow("checksums: dangling link in DEST")
            << "dst" << "dangling link" << QStringList{"--checksums", "%F"} + folders;
        QTest::newRow("report: pipe") << "shared" << "pipe" << QStringList{"--report", "%F"} + folders;
        QTest::newRow("continued report: link") << "shared" << "link" << QStringList{"--continue", "--report", "%F"} + folders;
        QTest::newRow("report: the other user's file") << "shared" << "their file" << QStringList{"--report", "%F"} + folders;
        QTest::newRow("merged report: link in DEST") << "dst" << "link" << QStringList{"--merge-reports", "%F", "%P"};
        QTest::newRow("merged checksums: pipe")
            << "shared" << "pipe" << QStringList{"--merge-reports", "%W", "--checksums", "%F", "%P"};
        QTest::newRow("part report: link to root's") << "shared" << "link to the part" << QStringList{"--merge-reports", "%W", "%F"};
    }
    void runsOwnFilesAreNotReachedThroughWhatOthersPlant() {
        QFETCH(QString, folder);
        QFETCH(QString, plant);
        QFETCH(QStringList, options);
        writeImage("src/a.ima");
        QVERIFY(QDir(dir_->path()).mkdir("shared"));
        QVERIFY(::chmod(at("shared").c_str(), 01777) == 0);
        const QString part = q("rootdir/part-0.jsonl");
        QCOMPARE(runForAMinute({"-r", "--part", "0/1", "--report", part, q("src"), q("out")}).exitCode, 0);
        const QString name = q(folder.toLocal8Bit()) + "/r.jsonl";
        const std::string planted = name.toStdString();
        const std::string target = plant == "dangling link"      ? at("rootdir/made")
                                   : plant == "link to the part" ? part.toStdString()
                                                                 : at("rootonly");
        QVERIFY(asOtherUser([&] {
            if (plant.contains("link")) return symlinkAt(target, planted);
            if (plant == "pipe") return ::mkfifo(planted.c_str(), 0666) == 0;
            const int fd = plant == "their file" ? ::open(planted.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644) : -1;
            return plant == "nothing" || (fd >= 0 && ::write(fd, "theirs", 6) == 6 && ::close(fd) == 0);
        }));
        const QStringList rootDirBefore = entriesOf("rootdir"), destBefore = entriesOf("dst");
        QStringList arguments;
        for (QString option : options)
            arguments << option.replace("%F", name).replace("%P", part).replace("%W", q("whole.jsonl"))
                             .replace("%S", q("src")).replace("%D", q("dst"));

        const Outcome run = runForAMinute(arguments);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.startsWith("lorvane-clean: can't ") && run.err.count('\n') == 1, qPrintable(run.err));
        QVERIFY(fixtures::readBytes(at("rootonly")) == "root's own");
        QCOMPARE(modeOf(at("rootonly")), 0600u);
        QCOMPARE(entriesOf("rootdir"), rootDirBefore);
        QCOMPARE(entriesOf("dst"), destBefore);
        QVERIFY(!QFile::exists(q("whole.jsonl")));
        if (plant == "their file") QVERIFY(fixtures::readBytes(planted) == "theirs");
    }

    // The other user can't read the copy of a scan they could not read: not a new copy, nor
    // one into a DEST whose default ACL grants them everything, nor one over a file they put
    // at its name, before the run or, in place, in the instant before the move.
    void copiesAreNoMoreReadableThanTheirSources_data() {
        QTest::addColumn<QString>("way");
        for (const char* way : {"new", "default ACL", "their file at the name", "in place, swapped before the move"})
            QTest::newRow(way) << way;
    }
    void copiesAreNoMoreReadableThanTheirSources() {
        QFETCH(QString, way);
        writeImage("src/scan.ima", "Private^Scan");
        QVERIFY(::chmod(at("src/scan.ima").c_str(), 0600) == 0);
        const bool inPlace = way.startsWith("in place");
        const std::string copy = at(inPlace ? "src/scan.ima" : "dst/scan.ima");
        const auto putTheirs = [&] {
            const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
            return fd >= 0 && ::fchmod(fd, 0666) == 0 && ::close(fd) == 0;
        };
        if (way == "default ACL" && !grantOtherUserByDefault(at("dst")))
            QSKIP("no ACLs on this file system");
        if (way == "their file at the name") QVERIFY(asOtherUser(putTheirs));
        int exitCode = -1;
        if (!inPlace) {
            exitCode = runForAMinute({q("src"), q("dst")}).exitCode;
        } else {  // held just before its first move, while the other user swaps the name
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("LD_PRELOAD", LORVANE_IO_FAULT_SHIM);
            environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
            for (const auto& [variable, value] : {std::pair{"PROGRAM", "lorvane-clean"}, {"AT", "1"}, {"ERRNO", "0"},
                                                  {"CALL", "renameat2"}, {"STOP", "1"}})
                environment.insert(QString("LORVANE_FAULT_") + variable, value);
            QProcess process;
            process.setProcessEnvironment(environment);
            process.start(LORVANE_CLEAN_PATH, {"--jobs", "1", q("src"), q("src")});
            QVERIFY(process.waitForStarted());
            const auto pid = static_cast<pid_t>(process.processId());
            QVERIFY(becomesStopped(pid));
            QVERIFY(asOtherUser([&] { return ::rename(copy.c_str(), at("src/moved").c_str()) == 0 && putTheirs(); }));
            ::kill(pid, SIGCONT);
            QVERIFY(process.waitForFinished(60000));
            exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        }
        QCOMPARE(exitCode, 0);
        QVERIFY(isCleaned(copy));
        QVERIFY(!otherUserCanRead(copy));
    }

    // Reports in a folder the other user can write: what they forge there is not trusted.
    // A forged record doesn't make --continue pass over a new file, uncleaned; a forged part
    // report puts no destination of theirs into the whole's report or checksum list.
    void reportsOthersCanWriteAreNotTrusted() {
        writeImage("src/old.ima");
        QVERIFY(QDir(dir_->path()).mkdir("reports"));
        const std::string report = at("reports/r.jsonl");
        QCOMPARE(runForAMinute({"--report", q("reports/r.jsonl"), q("src"), q("dst")}).exitCode, 0);
        QVERIFY(::chmod(at("reports").c_str(), 0777) == 0);
        writeImage("new.ima", "Arrived^Later");
        const std::string arrived = fixtures::readBytes(at("new.ima")), earlier = fixtures::readBytes(report);
        const auto put = [](const std::string& path, const std::string& bytes) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            return fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                   ::close(fd) == 0;
        };
        const auto stateOf = [](const std::string& path) {
            struct stat info {};
            ::stat(path.c_str(), &info);
            return "{\"dev\":" + std::to_string(info.st_dev) + ",\"ino\":" + std::to_string(info.st_ino) +
                   ",\"size\":" + std::to_string(info.st_size) + ",\"mtime_ns\":" +
                   std::to_string(info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec) + ",\"ctime_ns\":" +
                   std::to_string(info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec) + "}";
        };
        QVERIFY(asOtherUser([&] {
            if (!put(at("src/new.ima"), arrived) || !put(at("dst/new.ima"), "anything")) return false;
            const std::string forged = "{\"source\":\"new.ima\",\"destination\":\"new.ima\",\"outcome\":\"saved\","
                                       "\"reason\":null,\"removed\":[],\"transfer_syntax\":\"1.2.840.10008.1.2.1\","
                                       "\"source_size\":null,\"source_sha256\":null,\"output_size\":null,"
                                       "\"output_sha256\":null,\"messages\":[],\"source_stat\":" +
                                       stateOf(at("src/new.ima")) + ",\"output_stat\":" + stateOf(at("dst/new.ima")) + "}\n";
            return put(at("reports/forged"), earlier + forged) &&
                   ::rename(at("reports/forged").c_str(), report.c_str()) == 0;
        }));
        const std::string forgedReport = fixtures::readBytes(report);
        const Outcome continued = runForAMinute({"--continue", "--report", q("reports/r.jsonl"), q("src"), q("dst")});
        QCOMPARE(continued.exitCode, 2);
        QVERIFY2(continued.err.startsWith("lorvane-clean: can't write the report ") && continued.err.count('\n') == 1,
                 qPrintable(continued.err));
        QVERIFY(fixtures::readBytes(report) == forgedReport);

        const std::string part = "{\"run\":{\"version\":\"1.0.0.1\",\"started\":\"2026-01-01T00:00:00Z\",\"source\":\"" +
                                 at("src") + "\",\"dest\":\"" + at("dst") +
                                 "\",\"options\":{\"recursive\":false,\"dry_run\":false,\"verify\":false,\"jobs\":1,"
                                 "\"part\":\"0/1\",\"continue\":false,\"match\":null,\"all\":false,\"checksums\":null}}}\n"
                                 "{\"source\":\"a.ima\",\"destination\":\"../../../../etc/shadow\",\"outcome\":\"saved\","
                                 "\"output_sha256\":\"" + std::string(64, '0') + "\"}\n"
                                 "{\"totals\":{\"files\":1,\"saved\":1,\"skipped\":0},\"dry_run\":false}\n";
        QVERIFY(asOtherUser([&] { return put(at("reports/part-0.jsonl"), part); }));
        const Outcome merged = runForAMinute({"--merge-reports", q("whole.jsonl"), "--checksums", q("SUMS"),
                                              q("reports/part-0.jsonl")});
        QCOMPARE(merged.exitCode, 2);
        QVERIFY2(merged.err.startsWith("lorvane-clean: can't read the report ") && merged.err.count('\n') == 1,
                 qPrintable(merged.err));
        QVERIFY(!QFile::exists(q("whole.jsonl")) && !QFile::exists(q("SUMS")));
    }

    // Entries named like staging folders that are not the runner's own (a folder of the other
    // user's, a file) are cleaned, counted and named like any other.
    void entriesNamedLikeStagingFoldersAreNotPassedOver() {
        writeImage("src/plain.ima");
        writeImage("image", "Hidden^Patient");
        const std::string image = fixtures::readBytes(at("image"));
        const std::string folder = at("src/.lorvane-0123456789abcdef"), file = at("src/.lorvane-fedcba9876543210");
        QVERIFY(asOtherUser([&] {
            bool made = ::mkdir(folder.c_str(), 0700) == 0;
            for (const std::string& path : {folder + "/x.dcm", file}) {
                const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                made = made && fd >= 0 && ::write(fd, image.data(), image.size()) == static_cast<ssize_t>(image.size());
                if (fd >= 0) ::close(fd);
            }
            return made;
        }));
        const Outcome run = runForAMinute({"-r", "--all", "--report", q("r.jsonl"), q("src"), q("src")});
        QCOMPARE(run.exitCode, 0);
        QStringList saved;
        for (const QJsonObject& line : fixtures::readReport(q("r.jsonl")))
            if (line["outcome"] == "saved") saved << line["source"].toString();
        saved.sort();
        QCOMPARE(saved, QStringList({".lorvane-0123456789abcdef/x.dcm", ".lorvane-fedcba9876543210", "plain.ima"}));
        QVERIFY(isCleaned(folder + "/x.dcm") && isCleaned(file));
    }

    // A report that is a hard link to a source (made by the other user, to a file of theirs,
    // in a shared sticky folder; or by root itself) is refused, and the source stays whole.
    void reportThatIsAHardLinkToASourceIsRefused_data() {
        QTest::addColumn<bool>("byOtherUser");
        QTest::newRow("the other user's link") << true;
        QTest::newRow("root's own link") << false;
    }
    void reportThatIsAHardLinkToASourceIsRefused() {
        QFETCH(bool, byOtherUser);
        writeImage("src/a.ima");
        const std::string source = at("src/a.ima"), original = fixtures::readBytes(source);
        QVERIFY(QDir(dir_->path()).mkdir("shared"));
        QVERIFY(::chmod(at("shared").c_str(), 01777) == 0);
        const std::string link = at(byOtherUser ? "shared/r.jsonl" : "rootdir/r.jsonl");
        if (byOtherUser) {
            QVERIFY(::chown(source.c_str(), kOtherUser, kOtherUser) == 0);
            QVERIFY(asOtherUser([&] { return ::link(source.c_str(), link.c_str()) == 0; }));
        } else {
            QVERIFY(::link(source.c_str(), link.c_str()) == 0);
        }
        const Outcome run = runForAMinute({"--report", QString::fromStdString(link), q("src"), q("dst")});
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.startsWith("lorvane-clean: can't write the report ") && run.err.count('\n') == 1,
                 qPrintable(run.err));
        QVERIFY(fixtures::readBytes(source) == original);
        QCOMPARE(entriesOf("dst"), QStringList());
    }

    // A sparse file of 50 GiB that the other user put in SOURCE, its worker held: SIGTERM, or
    // Ctrl-C twice, ends the run within its grace period, the file not saved, as stopped.
    void runEndsWhenToldWhateverFileIsInHand_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("SIGTERM") << SIGTERM << 143;
        QTest::newRow("Ctrl-C twice") << SIGINT << 130;
    }
    void runEndsWhenToldWhateverFileIsInHand() {
        QFETCH(int, signal);
        QFETCH(int, exitCode);
        const std::string sparse = at("src/x.ima");
        QVERIFY(asOtherUser([&] {
            const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            return fd >= 0 && ::ftruncate(fd, off_t{50} << 30) == 0 && ::close(fd) == 0;
        }));
        FrozenRun run({"--jobs", "1", q("src"), q("dst")});
        QVERIFY(run.frozen());
        if (signal == SIGINT) {
            run.signal(SIGINT);  // the first lets the file in hand finish
            ::usleep(500000);    // two apart, not merged into one pending signal
        }
        run.signal(signal);
        QCOMPARE(run.awaitEnd(60000), exitCode);
        QCOMPARE(run.err(), "Error saving file: " + q("dst") +
                              "/x.ima (the run was stopped while it was being cleaned)\n"
                              "lorvane-clean: 0 written, 1 not saved, 0 not started (stopped)\n");
    }
};

QTEST_GUILESS_MAIN(RootRunsTest)
#include "test_root_runs.moc"
