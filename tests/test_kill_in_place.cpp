// A run cleaning its own folder, killed at random moments: every file stays either its
// original or its complete cleaned copy, no worker outlives the run, and a next run finishes.
#include "clean/folder_listing.h"
#include "clean/folder_run.h"
#include "support/dicom_fixtures.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <map>
#include <random>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Builds a folder of images in three sizes and three transfer syntaxes, then takes the bytes from
// one uninterrupted run as the reference for a cleaned file. Each later round starts a run on the
// work folder, kills it after a random delay and waits for its orphans to go. Only then does it
// compare the folder with the two recorded versions of each file. The map of versions and the
// measured run time, both filled in initTestCase, drive everything after it, so that setup must
// come first.
extern char** environ;

namespace {

constexpr int kKills = 36;
// A run that ends before its kill uses up a round without counting as a kill, so the rounds need
// their own, higher limit.
constexpr int kMostRounds = 80;
constexpr int kRestoreEvery = 4;  // rounds; in between, runs meet files cleaned before
constexpr std::chrono::seconds kWorkerGrace{10};

// The exact bytes a file may hold after a kill; cleaned stays empty until the first whole run in
// initTestCase.
struct Versions {
    std::string original;
    std::string cleaned;
};

// lorvane-clean FOLDER FOLDER, its output discarded.
pid_t startInPlaceRun(const std::string& folder) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char* const argv[] = {const_cast<char*>("lorvane-clean"), const_cast<char*>(folder.c_str()),
                          const_cast<char*>(folder.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, LORVANE_CLEAN_PATH, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number instead of setting errno; any failure becomes -1, which
    // callers must check before they wait or kill.
    return spawned == 0 ? pid : -1;
}

int waitForExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// The exit status of a run to its end, or -1.
int runToEnd(const std::string& folder) {
    const pid_t run = startInPlaceRun(folder);
    if (run < 0) return -1;
    const int status = waitForExit(run);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// This process adopts the orphans of its children: a worker left by a killed run comes here.
// True when none is left within the grace period.
bool noOrphanOutlives() {
    // One deadline covers all orphans together. Each one reaped leads straight to the next
    // waitpid, 0 means some still run, and ECHILD means none is left. The run itself must have
    // been reaped before, or this loop would take its exit status.
    const auto deadline = std::chrono::steady_clock::now() + kWorkerGrace;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t reaped = ::waitpid(-1, nullptr, WNOHANG);
        if (reaped < 0 && errno == ECHILD) return true;
        if (reaped == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::unique_ptr<DcmFileFormat> imageOfSize(int index, int side) {
    auto image = fixtures::makeImage();
    DcmDataset& data = *image->getDataset();
    data.putAndInsertString(DCM_PatientName, ("Patient^" + std::to_string(index)).c_str());
    data.putAndInsertUint16(DCM_Rows, static_cast<Uint16>(side));
    data.putAndInsertUint16(DCM_Columns, static_cast<Uint16>(side));
    std::vector<Uint16> pixels(static_cast<std::size_t>(side) * side);
    // The values wrap at 65536 and are shifted by index, so images of one size differ: for index 5
    // the first pixels are 5, 36 and 67.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<Uint16>(i * 31 + index);
    data.putAndInsertUint16Array(DCM_PixelData, pixels.data(), pixels.size());
    return image;
}

}  // namespace

class KillInPlaceTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::map<std::string, Versions> files_;
    std::chrono::microseconds fullRun_{0};

    std::string folder(const char* name) const { return dir_.filePath(name).toStdString(); }

    void writeOriginals(const std::string& into) {
        for (const auto& [name, versions] : files_) fixtures::writeBytes(into + "/" + name, versions.original);
    }

    // A failed check returns from this helper only, so the caller has to ask currentTestFailed
    // afterwards. Counting the known names also catches a file that has vanished, which the loop
    // over existing entries can't see.
    void checkEveryFileOriginalOrCleaned(const std::string& work, int round) {
        static const QRegularExpression stagingName("^\\.lorvane-[0-9a-f]{16}$");
        const QStringList entries = QDir(QString::fromStdString(work))
                                        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                   QDir::NoDotAndDotDot);
        int present = 0;
        for (const QString& entry : entries) {
            const auto found = files_.find(entry.toStdString());
            const QString where = QString("round %1: %2").arg(round).arg(entry);
            if (found == files_.end()) {  // a staging folder, its copies its owner's alone
                QVERIFY2(stagingName.match(entry).hasMatch(), qPrintable(where));
                // Qt reports the owner's bits a second time as those of the current user, so mode
                // 0700 shows up as all six flags.
                QCOMPARE(QFileInfo(QString::fromStdString(work) + "/" + entry).permissions(),
                         QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser |
                             QFile::ExeUser);
                continue;
            }
            ++present;
            const std::string bytes = fixtures::readBytes(work + "/" + found->first);
            QVERIFY2(bytes == found->second.original || bytes == found->second.cleaned, qPrintable(where));
        }
        QCOMPARE(present, static_cast<int>(files_.size()));
        // What a killed run leaves is never taken for an image by the next one.
        QCOMPARE(lorvane::findMatchingEntries(lorvane::openGivenFolder(work).get())->size(), files_.size());
    }

private slots:
    void initTestCase() {
        // Must precede the first run: without it, orphaned workers would go to another process and
        // waitpid here would never see them.
        QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
        QDir root(dir_.path());
        QVERIFY(root.mkdir("originals") && root.mkdir("cleaned") && root.mkdir("work"));
        const E_TransferSyntax syntaxes[] = {EXS_LittleEndianExplicit, EXS_LittleEndianImplicit,
                                             EXS_BigEndianExplicit};
        for (int i = 0; i < 240; ++i) {
            // The order of the tests matters: 120 is divisible by both 24 and 5 and gets 1024. As
            // 24 is also a multiple of 3, all ten large images use the first syntax.
            const int side = i % 24 == 0 ? 1024 : i % 5 == 0 ? 360 : 64;  // 2 MiB, 250 KiB, 8 KiB
            const std::string name = QString::asprintf("image%03d.ima", i).toStdString();
            fixtures::save(*imageOfSize(i, side), folder("originals") + "/" + name, syntaxes[i % 3]);
            files_[name].original = fixtures::readBytes(folder("originals") + "/" + name);
        }

        // The cleaned copies, from a run to the end; cleaning them again changes nothing, as
        // a run after a kill does to the files cleaned before it.
        writeOriginals(folder("cleaned"));
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(runToEnd(folder("cleaned")), 0);
        fullRun_ = std::chrono::microseconds(timer.nsecsElapsed() / 1000);
        for (auto& [name, versions] : files_) versions.cleaned = fixtures::readBytes(folder("cleaned") + "/" + name);
        // If a second cleaning altered the bytes, a file cleaned twice across rounds would match
        // neither recorded version.
        QCOMPARE(runToEnd(folder("cleaned")), 0);
        for (const auto& [name, versions] : files_)
            QVERIFY2(fixtures::readBytes(folder("cleaned") + "/" + name) == versions.cleaned, name.c_str());
        qInfo("a whole run takes %lld ms", static_cast<long long>(fullRun_.count() / 1000));
    }

    void killedAtRandomMoments() {
        const std::string work = folder("work");
        std::mt19937 random(20261216);
        // Delays stop at nine tenths of the measured run, so that most kills land while work is
        // still going on.
        std::uniform_int_distribution<long long> moment(0, fullRun_.count() * 9 / 10);
        int kills = 0;
        int round = 0;
        for (; kills < kKills && round < kMostRounds; ++round) {
            // Round 0 fills the empty folder; rounds 1 to 3 start from whatever the kills before
            // them left, staging folders included.
            if (round % kRestoreEvery == 0) writeOriginals(work);
            const pid_t run = startInPlaceRun(work);
            QVERIFY(run > 0);
            std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
            ::kill(run, SIGKILL);
            // Until this wait the child keeps its pid even if it has already finished, so the kill
            // can't hit an unrelated process. The status then tells a killed run from one that
            // ended first.
            const int status = waitForExit(run);
            if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ++kills;
            // Comes before the file check, since a worker still alive could change the folder
            // while it is being read.
            QVERIFY2(noOrphanOutlives(), qPrintable(QString("round %1: a worker outlived its run").arg(round)));
            checkEveryFileOriginalOrCleaned(work, round);
            if (QTest::currentTestFailed()) return;
        }
        qInfo("%d runs killed in %d rounds", kills, round);
        QCOMPARE(kills, kKills);

        // Starts from the state after the last round, with a mix of original and cleaned files
        // possible, and must bring every one to its cleaned bytes.
        QCOMPARE(runToEnd(work), 0);  // the next run finishes the job
        for (const auto& [name, versions] : files_)
            QVERIFY2(fixtures::readBytes(work + "/" + name) == versions.cleaned, name.c_str());
    }
};

QTEST_GUILESS_MAIN(KillInPlaceTest)
#include "test_kill_in_place.moc"
