// A tree cleaned in parts: --part slurm from a job array's variables, %k in the names of each
// part's files, and --merge-reports.
#include "support/cli_run.h"
#include "support/dicom_fixtures.h"
#include "support/run_outputs.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <set>

namespace {

using fixtures::readReport;

// Texts in the tests below spell this number out ("1/3", "part 1 of 3", "the whole of 3 parts"),
// so they have to change with it.
constexpr int kParts = 3;
// Each is the end of a variable's name: "MIN" stands for SLURM_ARRAY_TASK_MIN.
const QStringList kArrayVariables{"ID", "MIN", "MAX", "STEP", "COUNT"};
// With the twelve images it makes a tree of 13 files, of which 12 can be saved.
const QString kNotDicom = "p1/bad.ima";

// Twelve images in two folders, each with its own pixels, and a file that is not saved.
QStringList makeTree(const QString& top) {
    QStringList files;
    QDir().mkpath(top + "/p0");
    QDir().mkpath(top + "/p1");
    for (int i = 0; i < 12; ++i) {
        // Even numbers go to p0 and odd ones to p1, six images each: f0 to p0, f1 to p1.
        const QString file = QString("p%1/f%2.ima").arg(i % 2).arg(i);
        fixtures::save(*fixtures::makeImage("Doe^Jane", static_cast<Uint16>(i + 1)), (top + "/" + file).toStdString(),
                       EXS_LittleEndianExplicit);
        files << file;
    }
    fixtures::writeBytes((top + "/" + kNotDicom).toStdString(), "not an image");
    files << kNotDicom;
    // Sorted as text, f10 before f2, the same way sourcesOf() sorts, so the two lists can be
    // compared directly.
    files.sort();
    return files;
}

// Sets the job array's variables (SLURM_ARRAY_TASK_NAME=VALUE for each "NAME=VALUE"), the
// others unset, for the programs the test starts, until it goes.
class ArrayTask {
public:
    explicit ArrayTask(const QStringList& assignments) {
        // All five are unset first, so that a variable a row leaves out is really missing, even
        // when the test itself runs as a task of a job array.
        for (const QString& name : kArrayVariables) qunsetenv(qPrintable("SLURM_ARRAY_TASK_" + name));
        for (const QString& assignment : assignments)
            qputenv(qPrintable("SLURM_ARRAY_TASK_" + assignment.section('=', 0, 0)),
                    assignment.section('=', 1).toLocal8Bit());
    }
    ~ArrayTask() {
        // The variables are left unset; values they had before the test are not put back.
        for (const QString& name : kArrayVariables) qunsetenv(qPrintable("SLURM_ARRAY_TASK_" + name));
    }
};

QStringList sourcesOf(const std::vector<QJsonObject>& lines) {
    QStringList sources;
    // The first line has its source inside "run" and the last holds totals, so neither has a
    // "source" of its own and both are passed over. Duplicates are kept, which lets a comparison
    // notice a file told twice.
    for (const QJsonObject& line : lines)
        if (line.contains("source")) sources << line["source"].toString();
    sources.sort();
    return sources;
}

// The totals are a report's last line. The report must have at least one line; if the last one
// isn't totals, the result is an empty object.
QJsonObject totalsOf(const std::vector<QJsonObject>& lines) { return lines.back()["totals"].toObject(); }

}  // namespace

// Each test, and each row of one, gets a new folder, tree and destination from init(), so no
// copies or reports carry over.
class PartsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> work_;
    QString source_, dest_;
    QStringList files_;

    QString path(const QString& name) const { return work_->filePath(name); }
    // Has to match the name runPart() gives with %k: part 1 writes part-1.jsonl.
    QString reportOf(int part) const { return path(QString("part-%1.jsonl").arg(part)); }

    // Part part of kParts into DEST, its report at reportOf(part).
    int runPart(int part, const QStringList& options = {}) {
        // Parts count from 0 to kParts - 1. The tests pass over the exit status, since the part
        // that meets the file that is not an image can't end with 0.
        return fixtures::runLorvaneClean(QStringList{"-r", "--part", QString("%1/%2").arg(part).arg(kParts), "--report",
                                                     path("part-%k.jsonl")} +
                                         options + QStringList{source_, dest_})
            .exitCode;
    }

    fixtures::CliRun merge(const QStringList& reports) {
        // Writes the report and the checksum list in one go. The reports are handed on in the
        // order given, which need not be that of the parts.
        return fixtures::runLorvaneClean(QStringList{"--merge-reports", path("whole.jsonl"), "--checksums", path("SUMS")} +
                                         reports);
    }

    // The whole's report tells each file of the tree once, its totals count them all, and
    // its checksum list checks every copy at DEST.
    void checkWhole() {
        // A failed check returns from this function, not from the test that called it, so the
        // tests call it as their last step.
        const std::vector<QJsonObject> whole = readReport(path("whole.jsonl"));
        const QJsonObject run = whole.front()["run"].toObject();
        QCOMPARE(run["source"].toString(), source_);
        QCOMPARE(run["dest"].toString(), dest_);
        // The whole reads as one run over the tree: the option that split it is gone, and the
        // parts are told in merged_parts instead.
        QVERIFY(run["options"]["part"].isNull());
        QCOMPARE(run["merged_parts"].toArray().size(), kParts);
        // Both lists are sorted, so a file missing and a file told twice each make them differ.
        QCOMPARE(sourcesOf(whole), files_);
        const QJsonObject totals = totalsOf(whole);
        QCOMPARE(totals["files"].toInt(), files_.size());
        // After a part was run again with --continue, some files may count as already saved. The
        // two together must make 13 - 1 = 12.
        QCOMPARE(totals["saved"].toInt() + totals["already_saved"].toInt(), files_.size() - 1);
        QCOMPARE(totals["not_saved"].toInt(), 1);
        QProcess check;
        // The list names the copies relative to DEST, so sha256sum has to run there.
        check.setWorkingDirectory(dest_);
        check.start("sha256sum", {"-c", "--quiet", path("SUMS")});
        QVERIFY(check.waitForFinished(60000));
        QCOMPARE(check.exitCode(), 0);
        // sha256sum checks the lines it is given and can't miss one that was left out, so the
        // lines are counted as well.
        QCOMPARE(QString::fromStdString(fixtures::readBytes(path("SUMS").toStdString())).count('\n'), files_.size() - 1);
    }

private slots:
    // Qt Test calls this before each test and each row. The new folder replaces the old one, which
    // is deleted with what is in it.
    void init() {
        work_ = std::make_unique<QTemporaryDir>();
        source_ = path("in");
        dest_ = path("out");
        files_ = makeTree(source_);
    }

    // --part slurm: K and N from the array's indices, whatever one range they are; the run
    // cleans what --part K/N cleans, and %k names its report.
    void slurmArrayGivesThePart_data() {
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<QString>("part");  // K/N, or the error
        // K is (ID - MIN) / STEP and N is (MAX - MIN) / STEP + 1: here 2 / 1 = 2 and 3 / 1 + 1 =
        // 4.
        QTest::newRow("0-3, task 2") << QStringList{"ID=2", "MIN=0", "MAX=3", "STEP=1", "COUNT=4"} << "2/4";
        // Parts count from 0 even where the array starts at 1: (1 - 1) / 1 = 0.
        QTest::newRow("1-3, task 1") << QStringList{"ID=1", "MIN=1", "MAX=3", "STEP=1", "COUNT=3"} << "0/3";
        // Here K is not the task's index: 4 / 2 = 2, and 30 / 2 + 1 = 16 parts.
        QTest::newRow("0-30:2, task 4") << QStringList{"ID=4", "MIN=0", "MAX=30", "STEP=2", "COUNT=16"} << "2/16";
        // A missing step counts as 1: (6 - 5) / 1 = 1 of 2.
        QTest::newRow("no step told") << QStringList{"ID=6", "MIN=5", "MAX=6", "COUNT=2"} << "1/2";
        QTest::newRow("not an array")
            << QStringList() << "not a task of a Slurm job array (SLURM_ARRAY_TASK_ID is not set)";
        const QString notOneRange = "the job array's indices are not one range (";
        // From 1 to 5 by 1 would be five tasks, but the count says three; the variables can't tell
        // which ones, so there is no part to give.
        QTest::newRow("1,3,5, task 3") << QStringList{"ID=3", "MIN=1", "MAX=5", "STEP=1", "COUNT=3"} << notOneRange;
        // The range 0, 2, 4 does fit its count of three, but 1 isn't one of its indices.
        QTest::newRow("task off the step") << QStringList{"ID=1", "MIN=0", "MAX=4", "STEP=2", "COUNT=3"} << notOneRange;
        // Steps of 2 from 0 never reach 3.
        QTest::newRow("range not whole steps") << QStringList{"ID=0", "MIN=0", "MAX=3", "STEP=2", "COUNT=2"} << notOneRange;
        QTest::newRow("an index past 64 bits") << QStringList{"ID=0", "MIN=0", "MAX=99999999999999999999", "STEP=1"}
                                               << "SLURM_ARRAY_TASK_MAX=99999999999999999999 is not a whole number "
                                                  "within 64 bits";
        // The largest unsigned 64-bit number: it can be read, but adding one to count the tasks
        // would give 0. The answer must be the limit on tasks, not a part of nothing.
        QTest::newRow("a count that would wrap") << QStringList{"ID=0", "MIN=0", "MAX=18446744073709551615", "STEP=1"}
                                                 << "the job array has more than 1000000 tasks";
    }
    void slurmArrayGivesThePart() {
        QFETCH(QStringList, variables);
        QFETCH(QString, part);
        fixtures::CliRun run;
        {
            // The variables last for this run alone; the later run with an explicit --part must
            // not see them.
            const ArrayTask task(variables);
            run = fixtures::runLorvaneClean({"-r", "--part", "slurm", "--report", path("r-%k.jsonl"), source_, dest_});
        }
        // A slash marks a row that expects a part, so no error text among the rows may contain
        // one.
        if (!part.contains('/')) {
            QCOMPARE(run.exitCode, 2);
            QVERIFY2(run.err.startsWith("lorvane-clean: --part slurm: " + part), qPrintable(run.err));
            // Refused before a report was opened, under any number.
            QCOMPARE(QDir(work_->path()).entryList({"r-*"}), QStringList());
            return;
        }
        const QString report = path("r-" + part.section('/', 0, 0) + ".jsonl");
        const std::vector<QJsonObject> lines = readReport(report);
        QCOMPARE(lines.front()["run"]["options"]["part"].toString(), part);
        // Cleans into a folder of its own, so that copies the first run left can't change what
        // this one does.
        fixtures::runLorvaneClean({"-r", "--part", part, "--report", path("given.jsonl"), source_, path("given")});
        QCOMPARE(sourcesOf(lines), sourcesOf(readReport(path("given.jsonl"))));
    }

    // N tasks writing one report or one list would write over each other.
    void slurmArrayNeedsAFileForEachTask() {
        // The array itself is a good one, so the file's name is all there is to refuse.
        const ArrayTask task({"ID=0", "MIN=0", "MAX=1", "STEP=1", "COUNT=2"});
        for (const char* option : {"--report", "--checksums"}) {
            const fixtures::CliRun run =
                fixtures::runLorvaneClean({"--part", "slurm", option, path("one-file"), source_, dest_});
            QCOMPARE(run.exitCode, 2);
            QCOMPARE(run.err, QString("lorvane-clean: --part slurm: each task needs a file of its own: put %k, its "
                                      "part, in %1's name\nTry 'lorvane-clean --help' for more information.\n")
                                  .arg(option));
            QVERIFY(!QFileInfo::exists(path("one-file")));
        }
    }

    // The parts' reports merged: one report and one checksum list of the whole tree; the
    // file not saved makes the exit status 1, as it does for one run.
    void mergedWholeTellsEachFileOnce() {
        for (int part = 0; part < kParts; ++part) runPart(part);
        // Given out of order on purpose: the whole must not depend on it.
        const fixtures::CliRun merged = merge({reportOf(2), reportOf(0), reportOf(1)});
        QCOMPARE(merged.exitCode, 1);
        QCOMPARE(merged.err, QString("lorvane-clean: the whole of 3 parts: 12 written, 1 not saved\n"));
        checkWhole();
    }

    // A part that takes no file of a tree whose other parts do is no selection that matched
    // nothing: only a pattern that takes no file of the whole tree gets the hint.
    void emptyPartGetsNoHint() {
        // A file the default patterns don't take. It brings the tree to 14 files: twelve images,
        // bad.ima and this one.
        fixtures::writeBytes((source_ + "/p0/notes.txt").toStdString(), "not taken");
        const QString hint = "matched no pattern, and none was cleaned";
        int emptyParts = 0;
        // The 13 files taken can fill at most 13 of the 64 parts, so at least 51 parts have none,
        // however the files are spread.
        for (int part = 0; part < 64; ++part) {
            const fixtures::CliRun run =
                fixtures::runLorvaneClean({"-r", "--part", QString("%1/64").arg(part), source_, dest_});
            if (run.out != "Done. 0 file(s) modified.\n") continue;
            ++emptyParts;
            QVERIFY2(!run.err.contains(hint), qPrintable(run.err));
        }
        QVERIFY(emptyParts > 0);
        const fixtures::CliRun none =
            fixtures::runLorvaneClean({"-r", "--part", "0/64", "--match", "*.none", source_, path("none")});
        // The count is that of the whole tree, 14, though the run was for one part of 64.
        QVERIFY2(none.err.contains("14 file(s) " + hint), qPrintable(none.err));
    }

    // Reports that are not the parts of one whole are refused (exit status 2), and missing or
    // unfinished parts named (3, told apart from a whole with files not saved, 1); either way
    // nothing is written. Such a part run again with --continue completes the whole.
    void mergeNamesWhatIsWrong_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");  // "PART-1" stands for part 1's report
        // The first column picks the branch below that spoils the reports; a name that matches no
        // branch would leave them whole.
        QTest::newRow("a part missing") << "missing" << 3 << "part 1 of 3: no report";
        QTest::newRow("a part killed") << "killed" << 3 << "part 1 of 3 did not finish: PART-1";
        QTest::newRow("a part of 4") << "of 4" << 2
                                     << "PART-1 is not a part of the same whole as PART-0: it is one of 4 parts, not of 3";
        QTest::newRow("a part of another DEST")
            << "other dest" << 2 << "PART-1 is not a part of the same whole as PART-0: its DEST is OTHER, not OUT";
        QTest::newRow("a part with --all") << "--all" << 2
                                           << "PART-1 is not a part of the same whole as PART-0: its option all is "
                                              "true, not false";
        // FILE stands for the source of the record that is moved, known only once the reports are
        // written.
        QTest::newRow("a file in two parts") << "file of part 0" << 2 << "PART-1: FILE is in part 0, not in part 1";
        QTest::newRow("a part twice") << "twice" << 2 << "PART-1 and COPY are both part 1 of 3";
        QTest::newRow("not a part") << "no part" << 2 << "PART-1 is not the report of a run with --part";
        const QString notARecord = "PART-1: the line at byte AT is not a file's record";
        // The rows with a destination put the rest of the name, after "destination ", in the place
        // of the record's own.
        QTest::newRow("a destination outside DEST") << "destination ../../../../etc/shadow" << 2 << notARecord;
        QTest::newRow("an absolute destination") << "destination /etc/shadow" << 2 << notARecord;
        QTest::newRow("a destination not its source") << "destination p0/other.ima" << 2 << notARecord;
        QTest::newRow("a digest of more than hex") << "digest" << 2 << notARecord;
        // Read as a run writes it, or not at all: lines no run writes, though JSON.
        QTest::newRow("keys in another order")
            << R"(record "outcome":"saved","reason":null => "reason":null,"outcome":"saved")" << 2 << notARecord;
        QTest::newRow("spaces between fields") << R"(record ,"outcome": => , "outcome": )" << 2 << notARecord;
        // The space after the arrow is needed: the row is split at " => ", and here what follows
        // is empty, so the field is removed.
        QTest::newRow("a field left out") << R"(record "messages":\[\], => )" << 2 << notARecord;
        // \1 puts back the digits that were matched: a size of 512 would become "512", a string.
        QTest::newRow("a size that is text") << R"(record "output_size":(\d+) => "output_size":"\1")" << 2 << notARecord;
        QTest::newRow("a digest without its size") << R"(record "output_size":\d+ => "output_size":null)" << 2
                                                   << notARecord;
        QTest::newRow("an outcome no run writes") << R"(record "outcome":"saved" => "outcome":"deleted")" << 2
                                                  << notARecord;
        // The pattern takes the rest of the line, its closing brace too, so the replacement brings
        // its own.
        QTest::newRow("a file skipped in a finished run")
            << R"(record "outcome":"saved".* => "outcome":"skipped","reason":"the run was stopped before it"})" << 2
            << notARecord;
        QTest::newRow("a line past 1 MiB") << "long line" << 2
                                           << "the report PART-1 holds a line longer than 1 MiB, at byte AT: not read "
                                              "further";
    }
    void mergeNamesWhatIsWrong() {
        QFETCH(QString, fault);
        QFETCH(int, status);
        QFETCH(QString, error);
        QStringList reports;
        for (int part = 0; part < kParts; ++part) {
            runPart(part);
            // The part is run all the same, so its copies are at DEST and just its report is
            // missing from the merge.
            if (part != 1 || fault != "missing") reports << reportOf(part);
        }
        const QString part1 = reportOf(1), other = path("other");
        QString file;
        if (fault == "killed") {  // as a kill leaves it: whole lines of the files done, no totals
            QByteArray text = QByteArray::fromStdString(fixtures::readBytes(part1.toStdString()));
            // Without the final newline, the last one left stands before the totals, and the cut
            // there drops that line: "run, file, totals" becomes "run, file".
            text.chop(1);
            fixtures::writeBytes(part1.toStdString(), text.left(text.lastIndexOf('\n') + 1).toStdString());
        } else if (fault == "of 4") {
            // Writes over the report of part 1 of 3, so the merge gets it under the same name.
            fixtures::runLorvaneClean({"-r", "--part", "1/4", "--report", part1, source_, dest_});
        } else if (fault == "other dest") {
            fixtures::runLorvaneClean({"-r", "--part", "1/3", "--report", part1, source_, other});
        } else if (fault == "--all") {
            runPart(1, {"--all"});
        } else if (fault == "twice") {
            QVERIFY(QFile::copy(part1, path("copy.jsonl")));
            reports << path("copy.jsonl");
        } else if (fault == "file of part 0") {  // a record of part 0 among part 1's
            const QByteArray part0 = QByteArray::fromStdString(fixtures::readBytes(reportOf(0).toStdString()));
            const QByteArray record = part0.split('\n').at(1);
            file = fixtures::parseReport(record).front()["source"].toString();
            QByteArray text = QByteArray::fromStdString(fixtures::readBytes(part1.toStdString()));
            // Goes in right after the first line, among the records, where the merge reads it as
            // one of part 1's files.
            text.insert(text.indexOf('\n') + 1, record + '\n');
            fixtures::writeBytes(part1.toStdString(), text.toStdString());
        } else if (fault == "no part") {
            fixtures::runLorvaneClean({"-r", "--report", part1, source_, dest_});
        }
        // Read again here, since the branches above may have written the report anew.
        QByteArray text = QByteArray::fromStdString(fixtures::readBytes(part1.toStdString()));
        // Goes back from the first saved outcome to the newline before it; the next byte starts
        // that record. This is also the offset AT stands for in the expected error.
        qsizetype at = text.lastIndexOf('\n', text.indexOf("\"outcome\":\"saved\"")) + 1;  // a saved file's record
        if (fault.startsWith("destination ") || fault == "digest") {
            const qsizetype end = text.indexOf('\n', at);
            QByteArray record = text.mid(at, end - at);
            const QJsonObject fields = fixtures::parseReport(record).front();
            const QByteArray key = fault == "digest" ? "output_sha256" : "destination";
            const QByteArray value = fields[QString(key)].toString().toUtf8();
            QVERIFY(!value.isEmpty());
            // Key and value are replaced together, so the same text in another field, such as the
            // source, stays as it is. For a digest, a backslash and an n are added, which JSON
            // reads as a line break inside the value.
            record.replace("\"" + key + "\":\"" + value + "\"",
                           "\"" + key + "\":\"" + (fault == "digest" ? value + "\\n" : fault.mid(12).toUtf8()) + "\"");
            text.replace(at, end - at, record);
        } else if (fault.startsWith("record ")) {  // "record FROM => TO": a saved file's record edited
            const QStringList edit = fault.mid(7).split(" => ");
            const qsizetype end = text.indexOf('\n', at);
            QString record = QString::fromUtf8(text.mid(at, end - at));
            const QRegularExpression from(edit[0]);
            // An edit that matched nothing would leave a good report, and the row would test no
            // fault.
            QVERIFY(record.contains(from));
            text.replace(at, end - at, record.replace(from, edit[1]).toUtf8());
        } else if (fault == "long line") {
            // The long line is added after the totals, so it starts where the report used to end.
            // It has 1048577 bytes, one more than 1 MiB.
            at = text.size();
            text += QByteArray((1 << 20) + 1, 'x');
        }
        fixtures::writeBytes(part1.toStdString(), text.toStdString());

        const fixtures::CliRun merged = merge(reports);
        QCOMPARE(merged.exitCode, status);
        // AT is filled in first, while no path is in the text yet that could contain those
        // letters.
        error.replace("AT", QString::number(at)).replace("PART-0", reportOf(0)).replace("PART-1", part1);
        error.replace("COPY", path("copy.jsonl")).replace("OTHER", other).replace("OUT", dest_).replace("FILE", file);
        // The whole of the error output is compared, so a second message would fail the row too.
        QCOMPARE(merged.err, "lorvane-clean: " + error + "\n");
        QVERIFY(!QFileInfo::exists(path("whole.jsonl")) && !QFileInfo::exists(path("SUMS")));
        // Status 3 means that a part is missing or unfinished, which another run can mend; the
        // reports refused with 2 end here.
        if (status != 3) return;

        // Starts from what the first run left: a full report where it was just not handed in, one
        // without totals where the run was killed.
        runPart(1, {"--continue"});
        // Still 1 when complete, because of the file that isn't an image.
        QCOMPARE(merge({reportOf(0), reportOf(1), reportOf(2)}).exitCode, 1);
        checkWhole();
    }
};

QTEST_GUILESS_MAIN(PartsTest)
#include "test_parts.moc"
