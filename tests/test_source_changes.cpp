// Sources that change or are replaced while they are cleaned: what the save reads again must
// come from the file that was loaded, so a written file is never made of two.
#include "clean/image_cleaner.h"
#include "support/clean_file.h"
#include "support/dicom_fixtures.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <set>
#include <thread>
#include <unistd.h>

namespace {

// Same layout, other patient and other pixels for each index: a file made of two of them
// still looks like an image.
std::string imageBytes(const std::string& scratch, int index) {
    const std::string name = "Patient^" + std::to_string(1000 + index);
    auto image = fixtures::makeImage(name.c_str(), static_cast<Uint16>(3 + index));
    fixtures::save(*image, scratch, EXS_LittleEndianExplicit);
    return fixtures::readBytes(scratch);
}

}  // namespace

class SourceChangesTest : public QObject {
    Q_OBJECT

    std::optional<QTemporaryDir> dir_;
    lorvane::CleaningWorker worker_;

    lorvane::FileResult clean(const std::string& source, const std::string& dest) {
        lorvane::Staging staging;
        return fixtures::cleanFile(worker_, staging, source, dest);
    }

    std::string path(const std::string& name) const { return dir_->filePath(QString::fromStdString(name)).toStdString(); }

    // What a file may be after any number of runs: as it was, cleaned, or cleaned again.
    std::set<std::string> allowedFor(const std::string& original) {
        fixtures::writeBytes(path("scratch.ima"), original);
        std::set<std::string> allowed{original};
        for (int round = 0; round < 2; ++round) {
            if (!clean(path("scratch.ima"), path("scratch.ima")).saved())
                QTest::qFail("reference not saved", __FILE__, __LINE__);
            allowed.insert(fixtures::readBytes(path("scratch.ima")));
        }
        return allowed;
    }

    // Files img<i>.ima in folder, and what each may become.
    std::vector<std::set<std::string>> makeImages(const QString& folder, int count) {
        QDir(dir_->path()).mkpath(folder);
        std::vector<std::set<std::string>> allowed;
        for (int i = 0; i < count; ++i) {
            const std::string bytes = imageBytes(path("scratch.ima"), i);
            fixtures::writeBytes(path(folder.toStdString() + "/img" + std::to_string(i) + ".ima"), bytes);
            allowed.push_back(allowedFor(bytes));
        }
        return allowed;
    }

private slots:
    void init() { dir_.emplace(); }

    void twoInPlaceRunsOnOneFolder() {
        const auto allowed = makeImages("work", 60);
        const QString work = dir_->filePath("work");
        QProcess first, second;
        first.start(LORVANE_CLEAN_PATH, {work, work});
        second.start(LORVANE_CLEAN_PATH, {work, work});
        QVERIFY(first.waitForFinished(120000) && second.waitForFinished(120000));
        QVERIFY(first.exitCode() <= 1 && second.exitCode() <= 1);
        for (std::size_t i = 0; i < allowed.size(); ++i)
            QVERIFY2(allowed[i].count(fixtures::readBytes(path("work/img" + std::to_string(i) + ".ima"))),
                     qPrintable(QString("img%1.ima is made of two files").arg(i)));
        QCOMPARE(fixtures::leftoverTempFiles(work.toStdString()), 0);
    }

    // Some exports put a link to each image beside it: one run cleans each file twice, at once.
    void linksToEachOtherInOneParallelRun() {
        const auto allowed = makeImages("work", 150);
        for (std::size_t i = 0; i < allowed.size(); ++i) {
            const std::string target = "img" + std::to_string(i) + ".ima";
            QVERIFY(::symlink(target.c_str(), path("work/img" + std::to_string(i) + "-link.ima").c_str()) == 0);
        }
        const QString work = dir_->filePath("work");
        QProcess run;
        run.start(LORVANE_CLEAN_PATH, {"--jobs", "2", work, work});
        QVERIFY(run.waitForFinished(120000));
        QVERIFY(run.exitCode() <= 1);
        for (std::size_t i = 0; i < allowed.size(); ++i)
            for (const char* suffix : {".ima", "-link.ima"}) {
                const std::string file = path("work/img" + std::to_string(i) + suffix);
                QVERIFY2(allowed[i].count(fixtures::readBytes(file)), qPrintable(QString::fromStdString(file)));
            }
    }

    // Another program keeps replacing the source; each copy is of one file or not written.
    void sourceReplacedWhileBeingCleaned() {
        const std::string patients[] = {imageBytes(path("scratch.ima"), 1), imageBytes(path("scratch.ima"), 2)};
        std::set<std::string> cleaned;
        for (const std::string& bytes : patients) {
            fixtures::writeBytes(path("in.ima"), bytes);
            QVERIFY(clean(path("in.ima"), path("out.ima")).saved());
            cleaned.insert(fixtures::readBytes(path("out.ima")));
        }
        std::atomic<bool> done{false};
        std::thread replacer([&] {
            for (int i = 0; !done; ++i) {
                fixtures::writeBytes(path("next.ima"), patients[i % 2]);
                ::rename(path("next.ima").c_str(), path("in.ima").c_str());
            }
        });
        int changed = 0;
        for (int i = 0; i < 300; ++i) {
            const lorvane::FileResult result = clean(path("in.ima"), path("out.ima"));
            if (result.reason == lorvane::NotSavedReason::SourceChanged) ++changed;
            if (!cleaned.count(fixtures::readBytes(path("out.ima")))) {
                done = true;
                replacer.join();
                QFAIL(qPrintable(QString("copy %1 is made of two files").arg(i)));
            }
        }
        done = true;
        replacer.join();
        qInfo("300 cleans, %d found their source replaced", changed);
    }
};

QTEST_GUILESS_MAIN(SourceChangesTest)
#include "test_source_changes.moc"
