// A run over a tree of folders: what is listed and in which order, which folders are made
// and with which modes, which part a file falls in, and what a stop leaves unstarted.
#include "clean/folder_listing.h"
#include "clean/folder_run.h"
#include "support/dicom_fixtures.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using lorvane::FolderSkip;
using lorvane::RunEntry;

namespace {

class Recorder : public lorvane::RunObserver {
public:
    std::vector<std::string> finished, skippedFiles, skippedFolders;
    std::function<void(const RunEntry&)> onStarted;

    void folderSkipped(const std::string& path, FolderSkip why) override {
        skippedFolders.push_back(path + (why == FolderSkip::LinkToFolder ? " link" : " other"));
    }
    void fileStarted(const RunEntry& entry) override {
        if (onStarted) onStarted(entry);
    }
    void fileFinished(const RunEntry& entry, const lorvane::FileResult&) override { finished.push_back(entry.name); }
    void fileSkipped(const RunEntry& entry) override { skippedFiles.push_back(entry.name); }
};

mode_t modeOf(const QString& path) {
    struct stat info {};
    ::stat(path.toLocal8Bit().constData(), &info);
    return info.st_mode & 07777;
}

}  // namespace

class TreeRunTest : public QObject {
    Q_OBJECT

    std::optional<QTemporaryDir> dir_;
    QString at(const QString& relative) const { return dir_->filePath(relative); }
    std::string path(const QString& relative) const { return at(relative).toStdString(); }
    void writeImage(const QString& relative) {
        QDir().mkpath(QFileInfo(at(relative)).path());
        auto image = fixtures::makeImage();
        fixtures::save(*image, path(relative), EXS_LittleEndianExplicit);
    }

private slots:
    void init() { dir_.emplace(); }

    // A folder's own files in byte order, then each of its folders in byte order; a folder
    // named like an image is gone into; a link to a folder is skipped; the destination
    // inside the source is passed by.
    void listsFolderByFolder() {
        for (const char* name : {"src/b.ima", "src/A.ima", "src/p1/zz.ima", "src/p1/b.ima", "src/p1/s2/d.ima",
                                 "src/p1/s1.ima/c.ima", "src/p0/e.ima", "src/dst/old.ima"})
            writeImage(name);
        QVERIFY(QFile::link("p1", at("src/link")));
        QVERIFY(QFile::link("b.ima", at("src/linked.ima")));
        QDir().mkpath(at("src/empty"));

        const auto listing = lorvane::listTree(lorvane::openGivenFolder(path("src")).get(),
                                               lorvane::idOf(lorvane::openGivenFolder(path("src/dst")).get()));
        QVERIFY(listing);
        std::vector<std::string> files;
        for (const lorvane::ListedFile& file : listing->files) files.push_back(file.path);
        const std::vector<std::string> expected{"A.ima",         "b.ima",           "linked.ima",
                                                "p0/e.ima",      "p1/b.ima",        "p1/zz.ima",
                                                "p1/s1.ima/c.ima", "p1/s2/d.ima"};
        QCOMPARE(files, expected);
        QCOMPARE(listing->skipped.size(), std::size_t{1});
        QCOMPARE(listing->skipped[0].path, std::string("link"));
        QVERIFY(listing->skipped[0].why == FolderSkip::LinkToFolder);
    }

    // Only the user's own staging folders (mode 0700) are passed by: a folder of that name of
    // another mode, or a file of that name, is listed like every other entry, with --all too.
    void onlyOwnStagingFoldersArePassedBy() {
        for (const char* name : {"src/.lorvane-0000000000000001/a.ima", "src/.lorvane-0000000000000002/b.ima",
                                 "src/.lorvane-0000000000000003"})
            writeImage(name);
        QVERIFY(::chmod(path("src/.lorvane-0000000000000001").c_str(), 0700) == 0);
        QVERIFY(::chmod(path("src/.lorvane-0000000000000002").c_str(), 0755) == 0);
        const auto listing = lorvane::listTree(lorvane::openGivenFolder(path("src")).get(), {}, {{}, true});
        QVERIFY(listing);
        std::vector<std::string> files;
        for (const lorvane::ListedFile& file : listing->files) files.push_back(file.path);
        QCOMPARE(files, (std::vector<std::string>{".lorvane-0000000000000003", ".lorvane-0000000000000002/b.ima"}));
    }

    // The source mounted again inside itself: reached a second time, it is skipped, and the
    // listing ends with each file once.
    void loopThroughAMountEnds() {
        writeImage("src/a.ima");
        QVERIFY(QDir().mkpath(at("src/p/loop")));
        if (::mount(path("src").c_str(), path("src/p/loop").c_str(), nullptr, MS_BIND, nullptr) != 0)
            QSKIP("bind mounts need privileges");
        const auto unmount = qScopeGuard([&] { ::umount2(path("src/p/loop").c_str(), MNT_DETACH); });
        const auto listing = lorvane::listTree(lorvane::openGivenFolder(path("src")).get(), {});
        QVERIFY(listing);
        QCOMPARE(listing->files.size(), std::size_t{1});
        QCOMPARE(listing->skipped.size(), std::size_t{1});
        QCOMPARE(listing->skipped[0].path, std::string("p/loop"));
        QVERIFY(listing->skipped[0].why == FolderSkip::SeenBefore);
    }

    // Folders are made as files need them, with their source folder's mode less the umask,
    // a read-only one included, and files are written into them.
    void mirrorsTheTreeWithTheFoldersModes() {
        for (const char* name : {"src/a.ima", "src/p/b.ima", "src/p/q/c.ima", "src/r/s/d.ima"}) writeImage(name);
        QDir().mkpath(at("src/nothing/here"));
        QVERIFY(::chmod(path("src/p").c_str(), 0750) == 0);
        QVERIFY(::chmod(path("src/p/q").c_str(), 0555) == 0);
        QVERIFY(::chmod(path("src/r").c_str(), 0777) == 0);
        const mode_t umaskBefore = ::umask(027);
        Recorder recorder;
        lorvane::RunOptions options;
        options.recursive = true;
        const lorvane::RunSummary summary = lorvane::runFolder(path("src"), path("dst"), options, recorder);
        ::umask(umaskBefore);

        QCOMPARE(summary.saved, 4);
        for (const char* name : {"dst/a.ima", "dst/p/b.ima", "dst/p/q/c.ima", "dst/r/s/d.ima"})
            QVERIFY2(QFile::exists(at(name)), name);
        QCOMPARE(modeOf(at("dst/p")), mode_t{0750});
        QCOMPARE(modeOf(at("dst/p/q")), mode_t{0550});
        QCOMPARE(modeOf(at("dst/r")), mode_t{0750});
        QVERIFY(!QFile::exists(at("dst/nothing")));
        QVERIFY(::chmod(path("src/p/q").c_str(), 0755) == 0 && ::chmod(path("dst/p/q").c_str(), 0755) == 0);
    }

    void dryRunMakesNoFolder() {
        writeImage("src/p/a.ima");
        Recorder recorder;
        lorvane::RunOptions options;
        options.recursive = true;
        options.clean.mode = lorvane::CopyMode::DryRun;
        QCOMPARE(lorvane::runFolder(path("src"), path("dst"), options, recorder).saved, 1);
        QVERIFY(!QFile::exists(at("dst")));
    }

    // Stopped while the second file starts: the files after it are told as skipped, in order.
    void stopTellsEachUnstartedFile() {
        for (const char* name : {"src/a.ima", "src/p/b.ima", "src/p/c.ima", "src/q/d.ima"}) writeImage(name);
        std::atomic<bool> stop{false};
        Recorder recorder;
        recorder.onStarted = [&](const RunEntry& entry) { stop = entry.index == 1; };
        lorvane::RunOptions options;
        options.recursive = true;
        options.stop = &stop;
        lorvane::runFolder(path("src"), path("dst"), options, recorder);
        QCOMPARE(recorder.finished, (std::vector<std::string>{"a.ima", "p/b.ima"}));
        QCOMPARE(recorder.skippedFiles, (std::vector<std::string>{"p/c.ima", "q/d.ima"}));
    }

    // As documented: the first 8 bytes of the path's SHA-256, big-endian, modulo the count.
    void partOfFollowsTheDigestOfThePath() {
        for (const char* relative : {"a.ima", "p1/s1/x.ima", "\xff\xfe.ima", "deep/er/still/y.IMA"}) {
            const QByteArray digest = QCryptographicHash::hash(relative, QCryptographicHash::Sha256);
            quint64 number = 0;
            for (int i = 0; i < 8; ++i) number = number << 8 | static_cast<quint8>(digest[i]);
            for (unsigned count : {1u, 3u, 7u, 1000u})
                QCOMPARE(lorvane::partOf(relative, count), static_cast<unsigned>(number % count));
        }
    }
};

QTEST_GUILESS_MAIN(TreeRunTest)
#include "test_tree_run.moc"
