// What is removed is one table: a test-only table of six, the five and the patient's name,
// is removed from the copy, told in the file's result and listed in the run's report, and
// the copy's verification holds the copy to that table.
#include "clean/folder_run.h"
#include "cli/json_report.h"
#include "cli/run_observers.h"
#include "support/dicom_fixtures.h"

#include <dcmtk/dcmdata/dcdeftag.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Row order counts here: the test compares the result's removed list with this table index by
// index, and expects the last tag in the report to be the last row.
constexpr lorvane::TagNumber kSixTable[] = {
    {0x0088, 0x0200}, {0x0008, 0x1140}, {0x0031, 0x0010}, {0x0031, 0x1000}, {0x0031, 0x1001},
    {0x0010, 0x0010},  // Patient's Name
};

// Copies each result it is told of, so that the test can look at them after the run has returned.
class Results : public lorvane::RunObserver {
public:
    std::vector<lorvane::FileResult> finished;
    void fileFinished(const lorvane::RunEntry&, const lorvane::FileResult& result) override {
        finished.push_back(result);
    }
};

// The file lines of a JSON Lines report.
std::vector<QJsonObject> fileLines(const std::string& path) {
    // Splitting at newlines leaves an empty last piece, which parses to an empty object. Like the
    // run line {"run":1}, it has no "outcome" and is dropped.
    std::vector<QJsonObject> lines;
    for (const QByteArray& line : QByteArray::fromStdString(fixtures::readBytes(path)).split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.contains("outcome")) lines.push_back(object);
    }
    return lines;
}

}  // namespace

class RemovedTableTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    std::string path(const char* name) const { return dir_.filePath(name).toStdString(); }

private slots:
    void sixthRemovedToldAndListed() {
        QDir(dir_.path()).mkdir("in");
        QDir(dir_.path()).mkdir("out");
        fixtures::save(*fixtures::makeImage(), path("in/a.ima"), EXS_LittleEndianExplicit);

        lorvane::RunOptions options;
        // assign replaces whatever list the options began with, so these six rows are the whole
        // table.
        options.clean.remove.assign(std::begin(kSixTable), std::end(kSixTable));
        options.clean.mode = lorvane::CopyMode::SaveAndVerify;
        std::string why;
        auto report = lorvane::cli::JsonReport::open(path("report.jsonl"), false, false, "{\"run\":1}", why);
        QVERIFY(report);
        Results results;
        lorvane::cli::RunObservers observers;
        observers.add(*report);
        observers.add(results);
        QCOMPARE(lorvane::runFolder(path("in"), path("out"), options, observers).saved, 1);
        // The report is closed before it is read back below, and a close that fails fails the
        // test.
        QVERIFY(report->close());

        auto copy = fixtures::load(path("out/a.ima"));
        for (const DcmTagKey& tag : {DCM_IconImageSequence, DCM_ReferencedImageSequence, DcmTagKey(0x0031, 0x0010),
                                     DcmTagKey(0x0031, 0x1000), DcmTagKey(0x0031, 0x1001), DCM_PatientName})
            QVERIFY2(!fixtures::hasTopLevel(*copy->getDataset(), tag), tag.toString().c_str());
        // An attribute outside the table must stay, or a copy emptied of everything would pass the
        // loop above.
        QVERIFY(fixtures::hasTopLevel(*copy->getDataset(), DCM_SOPInstanceUID));

        QCOMPARE(results.finished.size(), std::size_t{1});
        const std::vector<lorvane::TagNumber>& removed = results.finished[0].removed;
        // Equal sizes come first, as the loop uses the same index on both lists.
        QCOMPARE(removed.size(), std::size(kSixTable));
        for (std::size_t i = 0; i < removed.size(); ++i)
            QVERIFY(removed[i] == kSixTable[i]);

        const std::vector<QJsonObject> lines = fileLines(path("report.jsonl"));
        QCOMPARE(lines.size(), std::size_t{1});
        const QJsonArray listed = lines[0]["removed"].toArray();
        // The count is checked before last(), which needs an array that isn't empty.
        QCOMPARE(listed.size(), 6);
        QCOMPARE(listed.last().toString(), QString("(0010,0010)"));
    }
};

QTEST_GUILESS_MAIN(RemovedTableTest)
#include "test_removed_table.moc"
