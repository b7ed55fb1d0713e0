// lorvane-clean run by root over folders another user (65534) can write into, that user
// trying to make the run write, read or change what they couldn't themselves. Races are
// made certain by freezing the run's worker while the other user acts.
#include "support/dicom_fixtures.h"
#include "support/worker_processes.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
        if (!process_.waitForFinished(120000)) return -1;
        err_ = QString::fromLocal8Bit(process_.readAllStandardError());
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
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
};

QTEST_GUILESS_MAIN(RootRunsTest)
#include "test_root_runs.moc"
