// Faults around the cleaner: a save that fails midway, a destination that can't be written,
// a destination name that is a folder or a link, two runs into one folder at once.
#include "clean/image_cleaner.h"
#include "clean/paths.h"
#include "clean/staging.h"
#include "support/cli_run.h"
#include "support/clean_file.h"
#include "support/dicom_fixtures.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using lorvane::CleanOutcome;
using lorvane::FileResult;
using lorvane::NotSavedReason;

namespace {

// The customary id of the "nobody" account on Linux, used below as both user and group: an owner
// that is surely not root.
constexpr uid_t kNobody = 65534;

// Runs clean(worker) with a new worker, which inherits the limit set meanwhile.
template <typename Clean>
FileResult withFileSizeLimit(rlim_t limit, const Clean& clean) {
    // The old limit is kept to be put back, since it holds for the whole test process and would
    // break later tests' writes.
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    // Only the soft limit is lowered. With the hard limit unchanged, even an unprivileged process
    // may raise the soft one again.
    const rlimit limited{limit, previous.rlim_max};
    // By default SIGXFSZ ends a process that writes past the limit. Ignored, it lets the write
    // fail with an error the cleaner can report, and a child process inherits the ignoring.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &limited);
    lorvane::CleaningWorker worker;
    // Held in a local so that the limit and the signal handler are restored before returning; a
    // clean() that throws would skip both steps.
    const FileResult result = clean(worker);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    return result;
}

FileResult cleanWithFileSizeLimit(rlim_t limit, const std::string& source, const std::string& dest) {
    // The staging lives inside the call, so it is gone before the caller counts leftover files.
    return withFileSizeLimit(limit, [&](lorvane::CleaningWorker& worker) {
        lorvane::Staging staging;
        return fixtures::cleanFile(worker, staging, source, dest);
    });
}

// Uses lstat, so a link is judged as itself: a link to a regular file gives false. The tests for
// replaced links depend on that.
bool isRegularFile(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

// Each test function and each data row starts from a new root holding source, dest and elsewhere,
// with one image a.ima in source. Tests clean through the shared worker_, through a worker of
// their own when it must start under a special limit or environment, or by running the
// command-line program. Afterwards they look at the files themselves, not just at the reported
// reason.
class FaultsTest : public QObject {
    Q_OBJECT

    std::optional<QTemporaryDir> root_;
    // Paths of the three folders under root_, set anew by init().
    QString source_, dest_, elsewhere_;

    std::string sourceFile(const char* name) const { return (source_ + "/" + name).toStdString(); }
    std::string destFile(const char* name) const { return (dest_ + "/" + name).toStdString(); }
    // Looks into dest_ only. Tests that clean in place count the source folder separately, as the
    // temporary file is then made there.
    int leftovers() const { return fixtures::leftoverTempFiles(dest_.toStdString()); }

    // Created with the test object, so it never sees a limit or an environment variable that a
    // test sets later. It serves many files in turn, while each clean() brings a new staging.
    lorvane::CleaningWorker worker_;

    FileResult clean(const std::string& source, const std::string& dest) {
        lorvane::Staging staging;
        return fixtures::cleanFile(worker_, staging, source, dest);
    }

    // The bytes the cleaner writes for a source, made in a folder of their own.
    std::string cleanedBytes(const std::string& source) {
        // The reference lies beside the source and dest folders, so runs over source_ don't pick
        // it up and leftovers() doesn't see it. Each call replaces the last one, which is why the
        // bytes are returned.
        const std::string reference = (root_->path() + "/reference.ima").toStdString();
        // QVERIFY can't be used here, as it returns without a value. qFail marks the test as
        // failed but lets the function go on.
        if (!clean(source, reference).saved())
            QTest::qFail("reference not saved", __FILE__, __LINE__);
        return fixtures::readBytes(reference);
    }

    // The patient's name is what makes two images, and so their cleaned copies, differ in bytes.
    void saveImage(const std::string& path, const char* patientName) {
        auto image = fixtures::makeImage(patientName);
        fixtures::save(*image, path, EXS_LittleEndianExplicit);
    }

private slots:
    // Qt Test calls this before each test function and each data row. emplace() destroys the
    // previous QTemporaryDir first, which deletes its folder with all that the last test left.
    void init() {
        root_.emplace();
        QVERIFY(root_->isValid());
        // QTemporaryDir creates a folder for its owner alone. Others get read and search
        // permission because some tests run the cleaner as an unprivileged user.
        QVERIFY(QFile::setPermissions(root_->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                         QFile::ReadOther | QFile::ExeOther));
        QDir root(root_->path());
        QVERIFY(root.mkdir("source") && root.mkdir("dest") && root.mkdir("elsewhere"));
        source_ = root.filePath("source");
        dest_ = root.filePath("dest");
        elsewhere_ = root.filePath("elsewhere");
        saveImage(sourceFile("a.ima"), "Doe^Jane");
    }

    void saveFailingMidwayWritesNothing_data() {
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("destination");
        // Three limits with three destinations give nine rows. 200 lies just past the 132 bytes of
        // preamble and "DICM" prefix that open a DICOM file.
        for (int limit : {0, 200, 6000}) {  // nothing, inside the meta information, inside the pixels
            QTest::addRow("limit %d, new file", limit) << limit << "new";
            QTest::addRow("limit %d, replacing a file", limit) << limit << "existing";
            QTest::addRow("limit %d, in place", limit) << limit << "source";
        }
    }
    void saveFailingMidwayWritesNothing() {
        QFETCH(int, limit);
        QFETCH(QString, destination);
        // Read before cleaning, because in the "source" rows the destination is this very file.
        const std::string original = fixtures::readBytes(sourceFile("a.ima"));
        std::string dest = destFile("a.ima");
        if (destination == "existing") fixtures::writeBytes(dest, "already here");
        if (destination == "source") dest = sourceFile("a.ima");

        // Hitting the size limit has to be reported in the same way as a full disk.
        QCOMPARE(cleanWithFileSizeLimit(static_cast<rlim_t>(limit), sourceFile("a.ima"), dest).reason,
                 NotSavedReason::NoSpace);
        QCOMPARE(fixtures::readBytes(sourceFile("a.ima")), original);
        if (destination == "existing") QCOMPARE(fixtures::readBytes(dest), std::string("already here"));
        if (destination == "new") QVERIFY(!QFile::exists(QString::fromStdString(dest)));
        QCOMPARE(leftovers(), 0);
        // In the in-place rows the temporary file belongs to the source folder, so that one is
        // checked as well.
        QCOMPARE(fixtures::leftoverTempFiles(source_.toStdString()), 0);
    }

    void saveFailingMidwayIsReported() {
        const std::string original = fixtures::readBytes(sourceFile("a.ima"));
        // The function prepares the process that becomes the program: resource limits and ignored
        // signals both survive an exec, whereas a signal handler would not.
        const fixtures::CliRun run = fixtures::runLorvaneClean({source_, dest_}, [] {
            const rlimit limited{6000, RLIM_INFINITY};
            std::signal(SIGXFSZ, SIG_IGN);
            ::setrlimit(RLIMIT_FSIZE, &limited);
        });
        // Status 1 means that files were not saved; a run refused as a whole ends with 2, as the
        // read-only test shows.
        QCOMPARE(run.exitCode, 1);
        // Out of space, the run ends: the one file of this run was its last anyway.
        const QString mountPoint = QString::fromStdString(lorvane::mountPointOf(dest_.toStdString()));
        // The mount point depends on the machine running the test, so the expected text is put
        // together from mountPointOf.
        QCOMPARE(run.err, "Error saving file: " + dest_ +
                              "/a.ima (no space at the destination)\nlorvane-clean: no space at the destination, on "
                              "the file system mounted at " + mountPoint + ": the run ended there\n"
                              "lorvane-clean: 0 written, 1 not saved\n");
        QCOMPARE(run.out, QString("Done. 0 file(s) modified.\n"));
        // Hidden entries are included, so a temporary file with a leading dot would be noticed
        // too.
        QVERIFY(QDir(dest_).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        QCOMPARE(fixtures::readBytes(sourceFile("a.ima")), original);
    }

    // The toolkit writes its last buffer when it closes its file, and doesn't look at the
    // result: a limit anywhere in that buffer must still leave the source whole.
    void limitInTheLastBufferLeavesTheSourceWhole() {
        const std::string original = fixtures::readBytes(sourceFile("a.ima"));
        const rlim_t size = cleanedBytes(sourceFile("a.ima")).size();
        // The bytes beyond the last full 4096-byte block. For a copy of 10000 bytes that is 10000
        // - 8192 = 1808, and the loop tries the limits from 8192 to 9999.
        const rlim_t lastBuffer = size % 4096;
        // With a size that is a multiple of 4096 the loop would run zero times and the test would
        // pass without having tried anything.
        QVERIFY(lastBuffer != 0);
        for (rlim_t limit = size - lastBuffer; limit < size; ++limit) {
            const FileResult result = cleanWithFileSizeLimit(limit, sourceFile("a.ima"), sourceFile("a.ima"));
            QVERIFY2(!result.saved(), qPrintable(QString("saved under a limit of %1 bytes").arg(limit)));
            // This check also keeps the rounds independent: each one must find the same source
            // that the first one did.
            QVERIFY(fixtures::readBytes(sourceFile("a.ima")) == original);
        }
        QCOMPARE(fixtures::leftoverTempFiles(source_.toStdString()), 0);
        // A limit of exactly the copy's size is enough, which shows that the failures above came
        // from the missing bytes alone. It has to come last, since it replaces the source.
        QVERIFY(cleanWithFileSizeLimit(size, sourceFile("a.ima"), sourceFile("a.ima")).saved());
    }

    // Started with descriptor 2 closed (or all three), the program's files must never get
    // one of them: the toolkit's warnings would be written into the copy.
    void closedStandardDescriptorsReachNoFile_data() {
        QTest::addColumn<QList<int>>("closed");
        QTest::newRow("standard error") << QList<int>{2};
        QTest::newRow("all three") << QList<int>{0, 1, 2};
    }
    void closedStandardDescriptorsReachNoFile() {
        QFETCH(QList<int>, closed);
        // This file can't be cleaned, so the program has something to write to standard error
        // before it reaches the images.
        fixtures::writeBytes(sourceFile("0.ima"), "not an image");  // an error line first
        saveImage(sourceFile("b.ima"), "Roe^Rick");
        // Made by this process, whose standard descriptors are open, so the expected bytes can't
        // be affected by what is tested.
        const std::string expected[] = {cleanedBytes(sourceFile("a.ima")), cleanedBytes(sourceFile("b.ima"))};

        // open() returns the lowest free number, so with 2 closed the next file opened could
        // become standard error. One job makes the program handle the files one after another.
        const fixtures::CliRun run = fixtures::runLorvaneClean({"--jobs", "1", source_, dest_}, [closed] {
            for (const int fd : closed) ::close(fd);
        });
        // The status is 1 because of 0.ima; both images still have to come out complete.
        QCOMPARE(run.exitCode, 1);
        QVERIFY(fixtures::readBytes(destFile("a.ima")) == expected[0]);
        QVERIFY(fixtures::readBytes(destFile("b.ima")) == expected[1]);
        QCOMPARE(leftovers(), 0);
    }

    // As root, on a file of another user's: the cleaned file is still theirs.
    void inPlaceKeepsOwnerGroupAndMode() {
        if (::geteuid() != 0) QSKIP("only root can give a file to another user");
        QVERIFY(::chown(sourceFile("a.ima").c_str(), kNobody, kNobody) == 0);
        QVERIFY(::chmod(sourceFile("a.ima").c_str(), 0600) == 0);
        // Cleaning in place puts a new file under the name, so owner, group and mode have to be
        // carried over; without that the file would be root's.
        QVERIFY(clean(sourceFile("a.ima"), sourceFile("a.ima")).saved());
        struct stat info {};
        QVERIFY(::stat(sourceFile("a.ima").c_str(), &info) == 0);
        QCOMPARE(info.st_uid, kNobody);
        QCOMPARE(info.st_gid, static_cast<gid_t>(kNobody));
        // The mask drops the file type bits from st_mode and leaves the permissions with the
        // set-id and sticky bits.
        QCOMPARE(info.st_mode & 07777, 0600u);
    }

    // While it is written, the copy is reachable by its owner alone, whatever the umask: a
    // write stopped by a file-size limit leaves it as it was then, inside a folder of mode
    // 0700, until the program removes both.
    void copyBeingWrittenIsTheOwnersAlone() {
        const int source = ::open(sourceFile("a.ima").c_str(), O_RDONLY);
        QVERIFY(source >= 0);
        // With a umask of 0 nothing is masked out, so the narrow mode checked below can only come
        // from the program. The umask holds for the whole process and is restored after the block.
        const mode_t previousUmask = ::umask(0);
        {
            // The block ends the life of the staging and the staged copy before leftovers are
            // counted at the end of the test.
            lorvane::Staging staging;
            NotSavedReason noStaging = NotSavedReason::None;
            const lorvane::UniqueFd destFolder = lorvane::openGivenFolder(dest_.toStdString());
            // The staging has to be given its destination folder before create(), because the copy
            // is made below that folder.
            staging.moveTo(destFolder.get());
            const std::optional<lorvane::StagedFile> copy = staging.create(noStaging);
            QVERIFY(copy);
            // 1000 bytes are too few for the whole image, so the write stops partway and the
            // unfinished copy stays in place to be examined.
            const FileResult result = withFileSizeLimit(1000, [&](lorvane::CleaningWorker& worker) {
                return worker.writeCleanedCopy({source, 0}, copy->place());
            });
            QCOMPARE(result.reason, NotSavedReason::NoSpace);
            // The staged copy is known by a folder descriptor and a name. The link under
            // /proc/self/fd turns the descriptor back into a path that lstat can use.
            const std::string copyPath =
                *lorvane::pathOfLink("/proc/self/fd/" + std::to_string(copy->place().folder)) + "/" + copy->place().name;
            QVERIFY(isRegularFile(copyPath));
            struct stat folder {};
            QVERIFY(::lstat(lorvane::folderOf(copyPath).c_str(), &folder) == 0);
            QVERIFY(S_ISDIR(folder.st_mode));
            QCOMPARE(folder.st_mode & 07777, 0700u);
            QCOMPARE(folder.st_uid, ::geteuid());
            // Two levels up from the copy is the destination itself: dest, the private folder,
            // then the file. Staging inside the destination keeps both on one file system, as a
            // rename needs.
            QCOMPARE(lorvane::folderOf(lorvane::folderOf(copyPath)), dest_.toStdString());
        }
        ::umask(previousUmask);
        ::close(source);
        QCOMPARE(leftovers(), 0);
    }

    // The name cleaned in place gets a new file; another name of the old one keeps it.
    void hardLinkToASourceKeepsTheOriginal() {
        const std::string original = fixtures::readBytes(sourceFile("a.ima"));
        // Both names lie under the same root, since a hard link can't cross file systems. From
        // here on they share one inode.
        QVERIFY(::link(sourceFile("a.ima").c_str(), (elsewhere_ + "/other-name").toStdString().c_str()) == 0);
        QVERIFY(clean(sourceFile("a.ima"), sourceFile("a.ima")).saved());
        QVERIFY(fixtures::readBytes((elsewhere_ + "/other-name").toStdString()) == original);
        // Without this check, a clean that changed nothing would pass the test as well.
        QVERIFY(fixtures::readBytes(sourceFile("a.ima")) != original);
    }

    // Deflated data sets can't leave values in the file: 1 MiB that inflates to a 1 GiB value
    // must be refused by a worker bound to less, not take the machine's memory.
    void fileNeedingMoreMemoryThanAWorkerMayTakeIsNotSaved() {
#ifdef LORVANE_SANITIZED
        QSKIP("the sanitizer's shadow memory rules out an address-space bound");
#endif
        fixtures::writeDeflatedImage(sourceFile("big.ima"), std::uint32_t{1} << 30);
        // Keeps the test honest: below 2 MiB on disk, the file can't be refused for its own size,
        // only for what it inflates to.
        QVERIFY(QFileInfo(QString::fromStdString(sourceFile("big.ima"))).size() < (2 << 20));
        // 256 << 20 is 268435456 bytes, a quarter of the 1 GiB value, while an ordinary image
        // still fits.
        lorvane::CleaningWorker worker({{}, std::uint64_t{256} << 20});
        {
            lorvane::Staging staging;
            QCOMPARE(fixtures::cleanFile(worker, staging, sourceFile("big.ima"), destFile("big.ima")).reason,
                     NotSavedReason::TooLarge);
            // The same worker object is used again: a refused file must not stop it from handling
            // the next one.
            QVERIFY(fixtures::cleanFile(worker, staging, sourceFile("a.ima"), destFile("a.ima")).saved());  // the next is
        }
        QCOMPARE(leftovers(), 0);
    }

    // Without its dictionary the toolkit would write implicit VR values with other VRs.
    void withoutTheDataDictionaryNothingIsSaved() {
        // qgetenv gives a null array for an unset variable and an empty one for a variable set to
        // nothing. The isNull() test below needs that distinction to restore the right state.
        const QByteArray previous = qgetenv("DCMDICTPATH");
        qputenv("DCMDICTPATH", root_->filePath("missing.dic").toLocal8Bit());
        // Called on the spot, so that worker and staging are gone before the variable is restored.
        // The checks wait until after that, because a failing QCOMPARE returns at once and would
        // leave the changed variable to later tests.
        const FileResult result = [&] {
            lorvane::CleaningWorker worker;  // started with the environment as it is now
            lorvane::Staging staging;
            return fixtures::cleanFile(worker, staging, sourceFile("a.ima"), destFile("a.ima"));
        }();
        if (previous.isNull()) qunsetenv("DCMDICTPATH"); else qputenv("DCMDICTPATH", previous);
        QCOMPARE(result.reason, NotSavedReason::NoDictionary);
        QCOMPARE(QDir(dest_).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    // Permission bits don't stop root: as root, the cleaner runs as an unprivileged user. A
    // read-only DEST refuses the run; a read-only folder below it fails its files, one by one.
    void readOnlyDestinationWritesNothing() {
        saveImage(sourceFile("b.ima"), "Roe^Rick");
        // The source files must be readable by others, or the unprivileged run would fail on
        // reading and say nothing about the destination.
        QVERIFY(QFile::setPermissions(QString::fromStdString(sourceFile("b.ima")),
                                      QFile::ReadOwner | QFile::ReadOther));
        QVERIFY(QFile::setPermissions(QString::fromStdString(sourceFile("a.ima")),
                                      QFile::ReadOwner | QFile::ReadOther));
        // Only b.ima exists at the destination, so the test covers both a new file and one that
        // would be replaced.
        fixtures::writeBytes(destFile("b.ima"), "already here");
        const auto readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther;
        QVERIFY(QFile::setPermissions(dest_, readOnly));
        const auto unprivileged = fixtures::dropPrivilegesIfRoot;
        QDir root(root_->path());
        QVERIFY(root.mkdir("writable") && root.mkpath("tree/source") && root.mkdir("writable/source"));
        // Qt's permission flags use one hex digit each for owner, user, group and others, so
        // 0x7777 grants everyone everything, like octal 0777.
        QVERIFY(QFile::setPermissions(root.filePath("writable"), QFile::Permissions(0x7777)));
        const QString program = fixtures::reachableLorvaneClean(root_->path());
        // A control run: if this user couldn't read the sources or start the program, the refusals
        // below would prove nothing.
        const fixtures::CliRun control =
            fixtures::runLorvaneClean({source_, root.filePath("writable")}, unprivileged, program);
        // Checked before any other result, because without the change of user root would write
        // into the read-only folders.
        if (control.exitCode == fixtures::kCannotDropPrivileges)
            QSKIP("running as root, and can't drop to an unprivileged user");
        QCOMPARE(control.exitCode, 0);  // the same user can clean into a folder it may write

        // DEST itself is read-only here, so the run ends with status 2 and one message, without an
        // error for each file.
        const fixtures::CliRun refused = fixtures::runLorvaneClean({source_, dest_}, unprivileged, program);
        QCOMPARE(refused.exitCode, 2);
        QCOMPARE(refused.err, "lorvane-clean: " + dest_ + ": Permission denied\n");

        // QFile::copy also copies the permissions, so these files stay readable by the
        // unprivileged user.
        for (const char* name : {"a.ima", "b.ima"})
            QVERIFY(QFile::copy(source_ + "/" + name, root.filePath("tree/source/") + name));
        fixtures::writeBytes(root.filePath("writable/source/b.ima").toStdString(), "already here");
        // Done after b.ima is written, since a test that isn't run by root couldn't create the
        // file afterwards.
        QVERIFY(QFile::setPermissions(root.filePath("writable/source"), readOnly));
        const fixtures::CliRun run =
            fixtures::runLorvaneClean({"-r", root.filePath("tree"), root.filePath("writable")}, unprivileged, program);
        QCOMPARE(run.exitCode, 1);
        const QString below = root.filePath("writable/source");
        // Keeps lines that begin with "Error" and those that contain "written"; the ^ binds to the
        // first alternative only. Other messages of the run are not compared.
        QStringList errors = run.err.split('\n', Qt::SkipEmptyParts).filter(QRegularExpression("^Error|written"));
        QCOMPARE(errors, QStringList({"Error saving file: " + below + "/a.ima (no access to the destination)",
                                      "Error saving file: " + below + "/b.ima (no access to the destination)",
                                      "lorvane-clean: 0 written, 2 not saved"}));
        // Listing b.ima alone shows that neither a.ima nor a hidden temporary file was left.
        QCOMPARE(QDir(below).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"b.ima"});
        QCOMPARE(fixtures::readBytes(below.toStdString() + "/b.ima"), std::string("already here"));
        QCOMPARE(QDir(dest_).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"b.ima"});
        QCOMPARE(fixtures::readBytes(destFile("b.ima")), std::string("already here"));
    }

    void destinationNameThatIsAFolderStays_data() {
        QTest::addColumn<bool>("withContents");
        // An empty folder could be removed by a plain rmdir and one with contents could not, so
        // both cases are tried.
        QTest::newRow("empty folder") << false;
        QTest::newRow("folder with a file") << true;
    }
    void destinationNameThatIsAFolderStays() {
        QFETCH(bool, withContents);
        QVERIFY(QDir(dest_).mkdir("a.ima"));
        if (withContents) fixtures::writeBytes(destFile("a.ima") + "/inside", "kept");

        QCOMPARE(clean(sourceFile("a.ima"), destFile("a.ima")).reason, NotSavedReason::FolderInTheWay);
        QVERIFY(QFileInfo(QString::fromStdString(destFile("a.ima"))).isDir());
        if (withContents) QCOMPARE(fixtures::readBytes(destFile("a.ima") + "/inside"), std::string("kept"));
        QCOMPARE(leftovers(), 0);
    }

    // The link is replaced inside the destination folder; what it points to is left alone.
    void destinationNameThatIsALinkIsReplaced_data() {
        QTest::addColumn<QString>("target");
        QTest::newRow("file elsewhere") << "file";
        QTest::newRow("nothing") << "missing";
        QTest::newRow("folder elsewhere") << "folder";
    }
    void destinationNameThatIsALinkIsReplaced() {
        QFETCH(QString, target);
        const std::string targetPath = elsewhere_.toStdString() + "/target";
        if (target == "file") fixtures::writeBytes(targetPath, "not to be touched");
        if (target == "folder") QVERIFY(QDir(elsewhere_).mkdir("target"));
        // symlink() doesn't need its target to exist, which the "missing" row uses to make a
        // dangling link.
        QVERIFY(::symlink(targetPath.c_str(), destFile("a.ima").c_str()) == 0);
        const std::string cleaned = cleanedBytes(sourceFile("a.ima"));

        QVERIFY(clean(sourceFile("a.ima"), destFile("a.ima")).saved());
        // Since isRegularFile doesn't follow links, this shows that the link itself has given way
        // to a file.
        QVERIFY(isRegularFile(destFile("a.ima")));
        QVERIFY(fixtures::readBytes(destFile("a.ima")) == cleaned);
        if (target == "file") QCOMPARE(fixtures::readBytes(targetPath), std::string("not to be touched"));
        // Writing through the dangling link would have created its target.
        if (target == "missing") QVERIFY(!QFileInfo::exists(QString::fromStdString(targetPath)));
        // Likewise, a copy moved into the linked folder, instead of over the link, would show up
        // here.
        if (target == "folder") QVERIFY(QDir(QString::fromStdString(targetPath)).isEmpty());
        QCOMPARE(leftovers(), 0);
    }

    // Two runs from two sources with the same names: each file ends complete, from either.
    void twoRunsIntoOneDestination() {
        QDir root(root_->path());
        QVERIFY(root.mkdir("other"));
        const QString other = root.filePath("other");
        std::vector<std::pair<std::string, std::string>> expected;  // cleaned from each source
        for (int i = 0; i < 40; ++i) {
            const std::string name = "f" + std::to_string(i) + ".ima";
            saveImage(source_.toStdString() + "/" + name, "Doe^Jane");
            saveImage(other.toStdString() + "/" + name, "Roe^Rick");
            // Each pair holds the two acceptable results for one name. The patients' names differ,
            // so the bytes tell the sources apart.
            expected.emplace_back(cleanedBytes(source_.toStdString() + "/" + name),
                                  cleanedBytes(other.toStdString() + "/" + name));
        }

        QProcess first, second;
        first.start(LORVANE_CLEAN_PATH, {source_, dest_});
        // Both programs are started before either is waited for, so that their runs can overlap.
        // Each wait allows 120000 ms, two minutes.
        second.start(LORVANE_CLEAN_PATH, {other, dest_});
        QVERIFY(first.waitForFinished(120000) && second.waitForFinished(120000));
        QCOMPARE(first.exitCode(), 0);
        QCOMPARE(second.exitCode(), 0);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const std::string bytes = fixtures::readBytes(dest_.toStdString() + "/f" + std::to_string(i) + ".ima");
            // Which run wins a name is left open. A truncated file, or one mixed from both runs,
            // matches neither candidate; the message gives the number of the file.
            QVERIFY2(bytes == expected[i].first || bytes == expected[i].second, qPrintable(QString::number(i)));
        }
        // Neither run may leave its staging behind, even with the other at work in the same
        // folder.
        QCOMPARE(leftovers(), 0);
    }
};

QTEST_GUILESS_MAIN(FaultsTest)
#include "test_faults.moc"
