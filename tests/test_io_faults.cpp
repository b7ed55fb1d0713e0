// Every call that opens relative to a folder, writes, closes, syncs, renames, makes or removes
// a name or changes ownership or mode, in lorvane-clean and in its worker, made to fail in
// turn: each run either saves a whole file or leaves the source and the destination as they
// were, with no temporary file behind (but where removing it is the call that failed). And a
// real file system that fills up: the run ends at the first copy that finds no space.
#include "support/dicom_fixtures.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

class IoFaultsTest : public QObject {
    Q_OBJECT

    std::optional<QTemporaryDir> dir_;
    QString source_, dest_;
    QString name_ = "a.ima";  // below the source folder, and below the destination

    std::string file(const QString& folder) const { return (folder + "/" + name_).toStdString(); }

    struct Run {
        int exitCode;
        QString fired;  // the call made to fail, if it was
    };

    // lorvane-clean from source_ into destination, the faultAt-th counted call of program (of
    // those named call, if given) failing.
    Run runWithFault(const QString& destination, const QString& program, int faultAt, int error,
                     const QString& call = {}, const QStringList& options = {}) {
        const QString log = dir_->filePath("fault.log");
        QFile::remove(log);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LD_PRELOAD", LORVANE_IO_FAULT_SHIM);
        environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
        environment.insert("LORVANE_FAULT_PROGRAM", program);
        environment.insert("LORVANE_FAULT_AT", QString::number(faultAt));
        environment.insert("LORVANE_FAULT_ERRNO", QString::number(error));
        environment.insert("LORVANE_FAULT_LOG", log);
        if (!call.isEmpty()) environment.insert("LORVANE_FAULT_CALL", call);
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(LORVANE_CLEAN_PATH, QStringList{"--jobs", "1"} + options + QStringList{source_, destination});
        if (!process.waitForFinished(120000)) QTest::qFail("did not finish", __FILE__, __LINE__);
        QFile fired(log);
        const QString firedCall =
            fired.open(QIODevice::ReadOnly) ? QString(fired.readAll()).remove("fired ").trimmed() : QString();
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, firedCall};
    }

private slots:
    void init() {
        name_ = "a.ima";
        dir_.emplace();
        QDir root(dir_->path());
        QVERIFY(root.mkdir("source") && root.mkdir("dest"));
        source_ = root.filePath("source");
        dest_ = root.filePath("dest");
    }

    void eachFailingCallLosesNothing_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<int>("error");
        // In place, a new file, over an old one, or in a tree whose folders a recursive run makes.
        QTest::addColumn<QString>("destination");
        for (const char* program : {"lorvane-clean", "lorvane-worker"})
            for (const int error : {ENOSPC, EIO})
                for (const char* destination : {"in place", "new", "existing", "tree"})
                    QTest::addRow("%s, %s, %s", program, std::strerror(error), destination)
                        << program << error << destination;
    }
    void eachFailingCallLosesNothing() {
        QFETCH(QString, program);
        QFETCH(int, error);
        QFETCH(QString, destination);
        const bool tree = destination == "tree";
        const QStringList options = tree ? QStringList{"-r"} : QStringList{};
        if (tree) {
            name_ = "p/a.ima";
            QVERIFY(QDir(source_).mkdir("p"));
        }
        auto image = fixtures::makeImage();  // pixel data beyond what the load reads: read again
        fixtures::save(*image, file(source_), EXS_LittleEndianExplicit);
        const std::string original = fixtures::readBytes(file(source_));
        const QString target = destination == "in place" ? source_ : dest_;
        QVERIFY(runWithFault(dest_, "none", 0, 0, {}, options).exitCode == 0);
        const std::string cleaned = fixtures::readBytes(file(dest_));
        const std::string before = destination == "existing" ? "already here" : "";

        int failed = 0;
        for (int faultAt = 1;; ++faultAt) {
            fixtures::writeBytes(file(source_), original);
            if (tree) QDir(dest_ + "/p").removeRecursively();
            QFile::remove(QString::fromStdString(file(dest_)));
            if (destination == "existing") fixtures::writeBytes(file(dest_), before);

            const Run run = runWithFault(target, program, faultAt, error, {}, options);
            const QString at = QString("call %1").arg(faultAt);
            QVERIFY2(run.exitCode == 0 || run.exitCode == 1, qPrintable(at));
            if (run.exitCode == 0) {
                QVERIFY2(fixtures::readBytes(file(target)) == cleaned, qPrintable(at + ": saved, but not whole"));
            } else {
                ++failed;
                QVERIFY2(fixtures::readBytes(file(source_)) == original, qPrintable(at + ": source changed"));
                if (destination != "in place")
                    QVERIFY2(QFile::exists(QString::fromStdString(file(dest_))) == !before.empty() &&
                                 (before.empty() || fixtures::readBytes(file(dest_)) == before),
                             qPrintable(at + ": destination changed"));
            }
            const QString folder = tree ? "/p" : "";
            if (run.fired == "unlinkat")  // what couldn't be removed, removed for the next turn
                for (const QString& top : {source_ + folder, dest_ + folder})
                    for (const QString& left : QDir(top).entryList({".lorvane-*"}, QDir::Dirs | QDir::Hidden))
                        QDir(top + "/" + left).removeRecursively();
            QVERIFY2(fixtures::leftoverTempFiles((source_ + folder).toStdString()) +
                             fixtures::leftoverTempFiles((dest_ + folder).toStdString()) ==
                         0,
                     qPrintable(at + " (" + run.fired + "): a temporary file left"));
            if (run.fired.isEmpty()) break;  // every counted call has had its turn
        }
        qInfo("%d runs not saved", failed);
    }

    // A file system that can't move a file without replacing (renameat2 fails with EINVAL)
    // still gets the copy: over a new name as made, over an existing file with its mode.
    void moveWithoutReplacingUnsupportedFallsBack_data() {
        QTest::addColumn<bool>("existing");
        QTest::newRow("new file") << false;
        QTest::newRow("existing file") << true;
    }
    void moveWithoutReplacingUnsupportedFallsBack() {
        QFETCH(bool, existing);
        auto image = fixtures::makeImage();
        fixtures::save(*image, file(source_), EXS_LittleEndianExplicit);
        QVERIFY(runWithFault(dest_, "none", 0, 0).exitCode == 0);
        const std::string cleaned = fixtures::readBytes(file(dest_));
        QFile::remove(QString::fromStdString(file(dest_)));
        if (existing) {
            fixtures::writeBytes(file(dest_), "already here");
            QVERIFY(::chmod(file(dest_).c_str(), 0604) == 0);
        }
        const Run run = runWithFault(dest_, "lorvane-clean", 1, EINVAL, "renameat2");
        QCOMPARE(run.fired, QString("renameat2"));
        QCOMPARE(run.exitCode, 0);
        QVERIFY(fixtures::readBytes(file(dest_)) == cleaned);
        struct stat info {};
        QVERIFY(::stat(file(dest_).c_str(), &info) == 0);
        const mode_t umask = ::umask(0);
        ::umask(umask);
        QCOMPARE(info.st_mode & 07777, existing ? 0604u : 0666u & ~umask);
        QCOMPARE(fixtures::leftoverTempFiles(dest_.toStdString()), 0);
    }

    // Six copies of a real file (7 pages of 4 KiB each, the last one partly) into a small
    // file system of its own (tmpfs, in a mount namespace, as root) that holds two and part of
    // the third: its copy loses its last page at the toolkit's unchecked close, or fails in
    // a write before. Either way one error line, for want of space; a line naming the file
    // system; the other three not started; exit status 1.
    void outOfSpaceEndsTheRun_data() {
        QTest::addColumn<QString>("size");
        QTest::newRow("the last bytes lost at the close") << "80k";
        QTest::newRow("a write failing before") << "64k";
    }
    void outOfSpaceEndsTheRun() {
        QFETCH(QString, size);
        if (::geteuid() != 0) QSKIP("mounts a small file system: run it as root");
        for (int n = 1; n <= 6; ++n)
            QVERIFY(QFile::copy(LORVANE_REAL_FILES "/nibabel/decimal_rescale.dcm", source_ + QString("/f%1.ima").arg(n)));
        const QString small = dest_;
        // Mounts it, runs lorvane-clean into a folder on it, lists what is there.
        const char* script = "fs=$1 size=$2; shift 2; mount -t tmpfs -o size=$size lorvane-full \"$fs\" || exit 99; "
                             "\"$@\"; status=$?; (cd \"$fs\" && find . -type f | sort); exit $status";
        QProcess run;
        run.start("unshare", {"--mount", "--propagation", "private", "sh", "-c", script, "sh", small, size,
                              LORVANE_CLEAN_PATH, "--jobs", "1", "-r", source_, small + "/out"});
        QVERIFY(run.waitForFinished(120000));
        const QString err = run.readAllStandardError();
        QCOMPARE(run.exitCode(), 1);
        const QStringList errors = err.split('\n').filter("Error saving file");
        QCOMPARE(errors, QStringList{"Error saving file: " + small + "/out/f3.ima (no space at the destination)"});
        QVERIFY2(err.endsWith("lorvane-clean: no space at the destination, on the file system mounted at " + small +
                              ": the run ended there\nlorvane-clean: 2 written, 1 not saved, 3 not started (stopped)\n"),
                 qPrintable(err));
        QCOMPARE(QString(run.readAllStandardOutput()), QString("Done. 2 file(s) modified.\n./out/f1.ima\n./out/f2.ima\n"));
    }
};

QTEST_GUILESS_MAIN(IoFaultsTest)
#include "test_io_faults.moc"
