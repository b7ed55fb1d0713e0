// The report's file lines as lorvane-clean writes them, and read back by --continue.
#include "cli/file_lines.h"
#include "cli/json_report.h"
#include "cli/report_runs.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>
#include <variant>

namespace {

using lorvane::ContentDigest;
using lorvane::FileResult;
using lorvane::FileState;
using lorvane::NotSavedReason;

// The bytes go up by 7 from fill and wrap at 256: from 0xA0, byte 14 is 160 + 98 = 258, kept as
// 0x02. All 32 bytes differ, so a swapped or dropped one shows in the hex text.
ContentDigest digestOf(std::uint64_t size, std::uint8_t fill) {
    ContentDigest digest{size, {}};
    for (std::size_t i = 0; i < digest.sha256.size(); ++i) digest.sha256[i] = static_cast<std::uint8_t>(fill + i * 7);
    return digest;
}

// The expected lines below spell out these values as text, so a change here needs the same change
// there. Each state's size is that of its digest, as it would be for one real file.
FileResult savedResult() {
    FileResult result;
    result.removed = lorvane::removedAttributes();
    result.transferSyntaxUid = "1.2.840.10008.1.2.1";
    result.sourceDigest = digestOf(3874, 0x10);
    result.outputDigest = digestOf(2850, 0xA0);
    // The fields go in the order dev, ino, size, mtime, ctime, as the expected lines show. The
    // times are above 2^53 and odd, so a double can't hold them exactly: a writer or reader that
    // went through one would change their last digits.
    result.sourceState = FileState{65024, 11043970, 3874, 1797452431171046353, 1797452432463777941};
    result.outputState = FileState{65024, 3465222, 2850, 1797452438545000213, 1797452438549263817};
    return result;
}

// A saved result with values at the edges of what a line can carry. It is used both for the exact
// bytes of a line and for reading one back.
FileResult savedWithMessages() {
    FileResult result = savedResult();
    // Only the first and third attributes, (0088,0200) and (0031,0010), so that a reader that
    // filled in the full table instead of reading the list would be caught.
    result.removed = {lorvane::kRemovedAttributes[0], lorvane::kRemovedAttributes[2]};
    // In turn: characters JSON must escape, bytes that aren't UTF-8, control characters, and valid
    // UTF-8 that already holds a replacement character. In the expected line \xff and \xfe become
    // one replacement character each, the lone \xc3 becomes one and its "(" stays, and \x7f is
    // written as it is while \x01 and \x1f are escaped.
    result.messages = {"W: say \"hi\" \\ tab\there", "bad \xff\xfe bytes \xc3(", "ctl \x01\x1f\x7f end",
                       "caf\xc3\xa9 \xef\xbf\xbd"};
    // Adds one more entry at the end of the line's messages, "(3 more lines of the toolkit's
    // messages left out)".
    result.messagesLeftOut = 3;
    // A time before 1970, here 1.5 seconds before it, must keep its sign.
    result.sourceState->mtimeNs = -1500000000;
    // Zero is a time like any other and is written as 0, not as null.
    result.outputState->ctimeNs = 0;
    return result;
}

// A failure after the source was read: the line tells the source's digest and state, and null for
// the output's. The small state values 1, 2, 3 and 4 differ, so a value under the wrong key shows.
// The bad byte in detail is in the reason, and the expected line then carries the base64 names
// too, though b.ima is plain ASCII.
FileResult toolkitCantWrite() {
    FileResult result = lorvane::notSaved(NotSavedReason::ToolkitCantWrite);
    result.detail = "no \xc3( write";
    result.transferSyntaxUid = "1.2.840.10008.1.2.4.50";
    result.sourceDigest = digestOf(100, 0x33);
    result.sourceState = FileState{1, 2, 100, 3, 4};
    return result;
}

// A failure with no digest, state or transfer syntax, so the line has null for each. The tag in
// where is what gives the reason its words "ends inside its pixel data".
FileResult endsInsidePixels() {
    FileResult result = lorvane::notSaved(NotSavedReason::EndsEarly);
    result.where = lorvane::TagNumber{0x7FE0, 0x0010};
    return result;
}

// Chooses the observer call that appendRun makes. Finished covers saved, not saved and left alone
// alike, since there the result itself decides the outcome.
enum class Told { Finished, PassedOver, Skipped };

// The lines a report holds after the run line: request's run, told of each file in turn.
struct ToldFile {
    // The path below the source folder, as raw bytes that need not be UTF-8. It must not be
    // absolute, as appendRun puts "in/" and "out/" before it.
    std::string name;
    FileResult result;
    // Finished by default, so a row for a finished file needs only a name and a result.
    Told told = Told::Finished;
};

// Binary mode and stream buffer iterators keep every byte, line ends and spaces included. A file
// that can't be opened gives an empty string.
std::string readAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// A test passes one request both to appendRun, which writes its run line, and to savedIn, which
// reads the report for it. The in and out folders are only named; nothing here makes them.
lorvane::cli::CleanRequest requestOf(const QString& top) {
    lorvane::cli::CleanRequest request;
    request.source = (top + "/in").toStdString();
    request.dest = (top + "/out").toStdString();
    request.jobs = 1;
    request.continueRun = true;
    return request;
}

// Appends a run of request to the report at path, told of files in turn.
void appendRun(const std::string& path, const lorvane::cli::CleanRequest& request, const std::vector<ToldFile>& files) {
    std::string why;
    auto report = lorvane::cli::JsonReport::open(path, false, true, lorvane::cli::runLine(request), why);
    // On a failure QVERIFY2 returns from this helper alone: the calling test runs on with the
    // failure recorded.
    QVERIFY2(report, why.c_str());
    report->runStarted(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        // The expected lines hold the name for both source and destination, and not the "in/" and
        // "out/" paths given here.
        const lorvane::RunEntry entry{i, files[i].name, "in/" + files[i].name, "out/" + files[i].name};
        if (files[i].told == Told::Finished) report->fileFinished(entry, files[i].result);
        else if (files[i].told == Told::PassedOver) report->fileAlreadySaved(entry, files[i].result);
        else report->fileSkipped(entry);
    }
    // Tests read the file as soon as this helper returns, so the report has to be closed by then.
    QVERIFY(report->close());
}

lorvane::SavedFiles savedIn(const std::string& path, const lorvane::cli::CleanRequest& request) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A report that can't be opened gives an empty map, the same as one with no saved files. A
    // test that expects nothing to be found must therefore know that the report exists.
    if (fd < 0) return {};
    auto saved = lorvane::cli::savedFiles(fd, request);
    ::close(fd);
    // std::get throws when savedFiles answered with something other than a file map, so such an
    // answer can't pass for an empty map in the tests that expect one.
    return std::get<lorvane::SavedFiles>(std::move(saved));
}

// Two missing digests are the same, and one missing is a difference. The has_value comparison
// comes first, so b is only looked into when both are there.
bool sameDigest(const std::optional<ContentDigest>& a, const std::optional<ContentDigest>& b) {
    return a.has_value() == b.has_value() && (!a || (a->size == b->size && a->sha256 == b->sha256));
}

// One row serves two tests in opposite directions: the file is written and its line compared with
// expected, and expected is parsed and compared with the file.
struct GoldenLine {
    const char* row;
    ToldFile file;
    // The line without its newline. A hex escape takes in all hex digits that follow it, so the
    // literals are closed and reopened after one to end it there.
    const char* expected;
};

// As the report has always written them.
const GoldenLine kGoldenLines[] = {
    {"saved", {"f000/img000001.ima", savedResult()},
     "{\"source\":\"f000/img000001.ima\",\"destination\":\"f000/img000001.ima\",\"outcome\":\"saved\","
     "\"reason\":null,\"removed\":[\"(0088,0200)\",\"(0008,1140)\",\"(0031,0010)\",\"(0031,1000)\","
     "\"(0031,1001)\"],\"transfer_syntax\":\"1.2.840.10008.1.2.1\",\"source_size\":3874,"
     "\"source_sha256\":\"10171e252c333a41484f565d646b727980878e959ca3aab1b8bfc6cdd4dbe2e9\","
     "\"output_size\":2850,"
     "\"output_sha256\":\"a0a7aeb5bcc3cad1d8dfe6edf4fb020910171e252c333a41484f565d646b7279\","
     "\"messages\":[],\"source_stat\":{\"dev\":65024,\"ino\":11043970,\"size\":3874,"
     "\"mtime_ns\":1797452431171046353,\"ctime_ns\":1797452432463777941},"
     "\"output_stat\":{\"dev\":65024,\"ino\":3465222,\"size\":2850,\"mtime_ns\":1797452438545000213,"
     "\"ctime_ns\":1797452438549263817}}"},
    {"passed over", {"f000/img000001.ima", savedResult(), Told::PassedOver},
     "{\"source\":\"f000/img000001.ima\",\"destination\":\"f000/img000001.ima\","
     "\"outcome\":\"already-saved\",\"reason\":null,\"removed\":[\"(0088,0200)\",\"(0008,1140)\","
     "\"(0031,0010)\",\"(0031,1000)\",\"(0031,1001)\"],\"transfer_syntax\":\"1.2.840.10008.1.2.1\","
     "\"source_size\":3874,"
     "\"source_sha256\":\"10171e252c333a41484f565d646b727980878e959ca3aab1b8bfc6cdd4dbe2e9\","
     "\"output_size\":2850,"
     "\"output_sha256\":\"a0a7aeb5bcc3cad1d8dfe6edf4fb020910171e252c333a41484f565d646b7279\","
     "\"messages\":[],\"source_stat\":{\"dev\":65024,\"ino\":11043970,\"size\":3874,"
     "\"mtime_ns\":1797452431171046353,\"ctime_ns\":1797452432463777941},"
     "\"output_stat\":{\"dev\":65024,\"ino\":3465222,\"size\":2850,\"mtime_ns\":1797452438545000213,"
     "\"ctime_ns\":1797452438549263817}}"},
    {"saved with the toolkit's messages", {"a.ima", savedWithMessages()},
     "{\"source\":\"a.ima\",\"destination\":\"a.ima\",\"outcome\":\"saved\",\"reason\":null,"
     "\"removed\":[\"(0088,0200)\",\"(0031,0010)\"],\"transfer_syntax\":\"1.2.840.10008.1.2.1\","
     "\"source_size\":3874,"
     "\"source_sha256\":\"10171e252c333a41484f565d646b727980878e959ca3aab1b8bfc6cdd4dbe2e9\","
     "\"output_size\":2850,"
     "\"output_sha256\":\"a0a7aeb5bcc3cad1d8dfe6edf4fb020910171e252c333a41484f565d646b7279\","
     "\"messages\":[\"W: say \\\"hi\\\" \\\\ tab\\there\","
     "\"bad \xef""\xbf""\xbd""\xef""\xbf""\xbd"" bytes \xef""\xbf""\xbd""(\","
     "\"ctl \\u0001\\u001f\x7f"" end\",\"caf\xc3""\xa9"" \xef""\xbf""\xbd""\","
     "\"(3 more lines of the toolkit's messages left out)\"],\"source_stat\":{\"dev\":65024,"
     "\"ino\":11043970,\"size\":3874,\"mtime_ns\":-1500000000,\"ctime_ns\":1797452432463777941},"
     "\"output_stat\":{\"dev\":65024,\"ino\":3465222,\"size\":2850,\"mtime_ns\":1797452438545000213,"
     "\"ctime_ns\":0}}"},
    {"a name to escape", {"sub/a \"q\" \\ b\nc\td\x01\x7f caf\xc3\xa9.ima", savedResult()},
     "{\"source\":\"sub/a \\\"q\\\" \\\\ b\\nc\\td\\u0001\x7f"" caf\xc3""\xa9"".ima\","
     "\"destination\":\"sub/a \\\"q\\\" \\\\ b\\nc\\td\\u0001\x7f"" caf\xc3""\xa9"".ima\","
     "\"outcome\":\"saved\",\"reason\":null,\"removed\":[\"(0088,0200)\",\"(0008,1140)\",\"(0031,"
     "0010)\",\"(0031,1000)\",\"(0031,1001)\"],\"transfer_syntax\":\"1.2.840.10008.1.2.1\","
     "\"source_size\":3874,"
     "\"source_sha256\":\"10171e252c333a41484f565d646b727980878e959ca3aab1b8bfc6cdd4dbe2e9\","
     "\"output_size\":2850,"
     "\"output_sha256\":\"a0a7aeb5bcc3cad1d8dfe6edf4fb020910171e252c333a41484f565d646b7279\","
     "\"messages\":[],\"source_stat\":{\"dev\":65024,\"ino\":11043970,\"size\":3874,"
     "\"mtime_ns\":1797452431171046353,\"ctime_ns\":1797452432463777941},"
     "\"output_stat\":{\"dev\":65024,\"ino\":3465222,\"size\":2850,\"mtime_ns\":1797452438545000213,"
     "\"ctime_ns\":1797452438549263817}}"},
    {"a name not UTF-8", {"\xff\xfe odd.ima", savedResult()},
     "{\"source\":\"\xef""\xbf""\xbd""\xef""\xbf""\xbd"" odd.ima\","
     "\"destination\":\"\xef""\xbf""\xbd""\xef""\xbf""\xbd"" odd.ima\","
     "\"source_base64\":\"//4gb2RkLmltYQ==\",\"destination_base64\":\"//4gb2RkLmltYQ==\","
     "\"outcome\":\"saved\",\"reason\":null,\"removed\":[\"(0088,0200)\",\"(0008,1140)\",\"(0031,"
     "0010)\",\"(0031,1000)\",\"(0031,1001)\"],\"transfer_syntax\":\"1.2.840.10008.1.2.1\","
     "\"source_size\":3874,"
     "\"source_sha256\":\"10171e252c333a41484f565d646b727980878e959ca3aab1b8bfc6cdd4dbe2e9\","
     "\"output_size\":2850,"
     "\"output_sha256\":\"a0a7aeb5bcc3cad1d8dfe6edf4fb020910171e252c333a41484f565d646b7279\","
     "\"messages\":[],\"source_stat\":{\"dev\":65024,\"ino\":11043970,\"size\":3874,"
     "\"mtime_ns\":1797452431171046353,\"ctime_ns\":1797452432463777941},"
     "\"output_stat\":{\"dev\":65024,\"ino\":3465222,\"size\":2850,\"mtime_ns\":1797452438545000213,"
     "\"ctime_ns\":1797452438549263817}}"},
    {"not saved, the toolkit's words not UTF-8", {"b.ima", toolkitCantWrite()},
     "{\"source\":\"b.ima\",\"destination\":\"b.ima\",\"source_base64\":\"Yi5pbWE=\","
     "\"destination_base64\":\"Yi5pbWE=\",\"outcome\":\"not-saved\","
     "\"reason\":\"the DICOM toolkit can't write it: no \xef""\xbf""\xbd""( write\",\"removed\":[],"
     "\"transfer_syntax\":\"1.2.840.10008.1.2.4.50\",\"source_size\":100,"
     "\"source_sha256\":\"333a41484f565d646b727980878e959ca3aab1b8bfc6cdd4dbe2e9f0f7fe050c\","
     "\"output_size\":null,\"output_sha256\":null,\"messages\":[],\"source_stat\":{\"dev\":1,"
     "\"ino\":2,\"size\":100,\"mtime_ns\":3,\"ctime_ns\":4},\"output_stat\":null}"},
    {"not saved, nothing read", {"c.ima", endsInsidePixels()},
     "{\"source\":\"c.ima\",\"destination\":\"c.ima\",\"outcome\":\"not-saved\","
     "\"reason\":\"not a whole DICOM file: ends inside its pixel data\",\"removed\":[],"
     "\"transfer_syntax\":null,\"source_size\":null,\"source_sha256\":null,\"output_size\":null,"
     "\"output_sha256\":null,\"messages\":[],\"source_stat\":null,\"output_stat\":null}"},
    {"left alone", {"notes.txt", lorvane::leftAlone()},
     "{\"source\":\"notes.txt\",\"destination\":\"notes.txt\",\"outcome\":\"left-alone\","
     "\"reason\":\"not a DICOM file\",\"removed\":[],\"transfer_syntax\":null,\"source_size\":null,"
     "\"source_sha256\":null,\"output_size\":null,\"output_sha256\":null,\"messages\":[],"
     "\"source_stat\":null,\"output_stat\":null}"},
    {"skipped", {"d\n.ima", FileResult(), Told::Skipped},
     "{\"source\":\"d\\n.ima\",\"destination\":\"d\\n.ima\",\"outcome\":\"skipped\","
     "\"reason\":\"the run was stopped before it\"}"},
    {"skipped, a name not UTF-8", {"\xc3(.ima", FileResult(), Told::Skipped},
     "{\"source\":\"\xef""\xbf""\xbd""(.ima\",\"destination\":\"\xef""\xbf""\xbd""(.ima\","
     "\"source_base64\":\"wyguaW1h\",\"destination_base64\":\"wyguaW1h\",\"outcome\":\"skipped\","
     "\"reason\":\"the run was stopped before it\"}"},
};

}  // namespace

// Lets addColumn and QFETCH carry a ToldFile. The macro has to stand outside any namespace, and
// the type must be default constructible and copyable.
Q_DECLARE_METATYPE(ToldFile)

class ReportLinesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> work_;
    std::string report_;
    lorvane::cli::CleanRequest request_;

private slots:
    // Qt Test calls this before every data row, so each row starts without a report. As appendRun
    // only adds to the file, lines of an earlier row would otherwise be read along with the new
    // ones.
    void init() {
        // The assignment destroys the former QTemporaryDir, which removes its folder and the
        // report in it.
        work_ = std::make_unique<QTemporaryDir>();
        report_ = work_->filePath("r.jsonl").toStdString();
        request_ = requestOf(work_->path());
    }

    // Each kind of file line, byte for byte; names and words that JSON must escape or that are
    // not UTF-8 among them.
    void fileLinesKeepTheirBytes_data() {
        QTest::addColumn<ToldFile>("file");
        QTest::addColumn<QByteArray>("expected");
        // QByteArray takes expected as a C string and would stop at a zero byte, so no row may
        // hold one.
        for (const auto& [row, file, expected] : kGoldenLines) QTest::newRow(row) << file << QByteArray(expected);
    }
    void fileLinesKeepTheirBytes() {
        QFETCH(ToldFile, file);
        QFETCH(QByteArray, expected);
        appendRun(report_, request_, {file});
        const std::string text = readAll(report_);
        const std::size_t firstEnd = text.find('\n');
        // Without this check a report with no newline would go on unnoticed: npos + 1 is 0, and
        // the whole text would be compared as if it were the file line.
        QVERIFY(firstEnd != std::string::npos);
        // Everything after the run line is compared, so this also holds the report to one line for
        // the file, one newline at its end, and nothing added on closing.
        QCOMPARE(QByteArray::fromStdString(text.substr(firstEnd + 1)), expected + "\n");
    }

    // Each kind of file line is read back whole, as --merge-reports takes it: its name's exact
    // bytes, its outcome, and what it tells of both files.
    void fileLinesReadBackWhole_data() {
        QTest::addColumn<ToldFile>("file");
        QTest::addColumn<QByteArray>("line");
        for (const auto& [row, file, expected] : kGoldenLines) QTest::newRow(row) << file << QByteArray(expected);
    }
    // No report is written here: the expected text itself goes to the reader, so a mistake the
    // writer and the reader share can't hide.
    void fileLinesReadBackWhole() {
        QFETCH(ToldFile, file);
        QFETCH(QByteArray, line);
        using Outcome = lorvane::cli::FileLine::Outcome;
        // told is looked at before the result, because a passed-over file carries a result that is
        // saved as well, and a skipped one holds only a default result that says nothing of its
        // outcome.
        const Outcome outcome = file.told == Told::Skipped      ? Outcome::Skipped
                                : file.told == Told::PassedOver ? Outcome::AlreadySaved
                                : file.result.saved()           ? Outcome::Saved
                                : file.result.failed()          ? Outcome::NotSaved
                                                                : Outcome::LeftAlone;
        const std::optional<lorvane::cli::FileLine> read = lorvane::cli::readFileLine(line.toStdString());
        QVERIFY(read);
        QVERIFY(read->whole);
        // For a name that isn't UTF-8 the line's source has replacement characters in place of the
        // bad bytes, so the exact name can only come from source_base64.
        QCOMPARE(QByteArray::fromStdString(read->path), QByteArray::fromStdString(file.name));
        QVERIFY(read->outcome == outcome);
        // A skipped line has no digests or states, so there is nothing more to compare.
        if (outcome == Outcome::Skipped) return;
        // A null in the line must come back as a missing digest, not as an empty one; sameDigest
        // tells the two apart.
        QVERIFY(sameDigest(read->result.sourceDigest, file.result.sourceDigest));
        QVERIFY(sameDigest(read->result.outputDigest, file.result.outputDigest));
        QVERIFY(read->result.sourceState == file.result.sourceState && read->result.outputState == file.result.outputState);
    }

    // A saved file's line, and the line of the run after that passes it over, give --continue
    // what was saved, whatever the name's bytes.
    void savedLinesReadBack_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("plain") << QByteArray("f000/img000001.ima");
        QTest::newRow("escaped") << QByteArray("sub/a \"q\" \\ b\nc\td\x01\x1f\x7f/x.ima");
        // Valid UTF-8 that holds a real replacement character: the reader must not take it for a
        // name whose bytes were lost.
        QTest::newRow("UTF-8") << QByteArray("caf\xc3\xa9 \xef\xbf\xbd.ima");
        QTest::newRow("not UTF-8") << QByteArray("\xff\xfe odd\xc3(.ima");
    }
    // The first round reads the saved line, then appends a run that passes the file over with the
    // result just read. The second round reads the report with both lines. As the second line is
    // made from what was read and not from written, anything lost in reading or writing again
    // shows there.
    void savedLinesReadBack() {
        QFETCH(QByteArray, name);
        const FileResult written = savedWithMessages();
        appendRun(report_, request_, {{name.toStdString(), written}});
        for (const Told told : {Told::Finished, Told::PassedOver}) {
            const lorvane::SavedFiles saved = savedIn(report_, request_);
            // In the second round the report has two lines for this name, and they must still come
            // to one entry.
            QCOMPARE(saved.size(), std::size_t{1});
            const auto found = saved.find(name.toStdString());
            QVERIFY(found != saved.end());
            const FileResult& read = found->second;
            QVERIFY(read.saved());
            QCOMPARE(read.removed, written.removed);
            QCOMPARE(read.transferSyntaxUid, written.transferSyntaxUid);
            QVERIFY(read.sourceState == written.sourceState && read.outputState == written.outputState);
            QVERIFY(sameDigest(read.sourceDigest, written.sourceDigest));
            QVERIFY(sameDigest(read.outputDigest, written.outputDigest));
            // Only the first round appends, as nothing would read a third run. read points into
            // saved, which lives until the end of this round, so it is still valid here.
            if (told == Told::Finished) appendRun(report_, request_, {{name.toStdString(), read, Told::PassedOver}});
        }
    }

    // A later line of a saved file that can't be read as written, cut short by a kill or
    // changed by hand, leaves the file to be cleaned again, as one of the file not saved does.
    void unreadableLaterLinesCountAsNotSaved_data() {
        QTest::addColumn<QByteArray>("from");  // replaced once by to
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<int>("keep");  // bytes of the line kept; 0: all
        QTest::newRow("not saved") << QByteArray("\"outcome\":\"already-saved\"") << QByteArray("\"outcome\":\"not-saved\"") << 0;
        // 19 bytes keep {"source":"a.ima"," : 17 up to the end of the name, then a comma and the
        // opening quote of the next key.
        QTest::newRow("cut after the name") << QByteArray() << QByteArray() << 19;
        // With the name a.ima, 600 bytes end inside output_stat, after its size and before the
        // value of mtime_ns. A change to the length of anything earlier in the line moves that
        // point.
        QTest::newRow("cut inside the output's state") << QByteArray() << QByteArray() << 600;
        // The first "}}" is the end of the line, since source_stat closes with a brace and a
        // comma.
        QTest::newRow("cut before its last brace") << QByteArray("}}") << QByteArray("}") << 0;
        QTest::newRow("a state's field gone") << QByteArray("\"ino\":3465222,") << QByteArray() << 0;
        // The digest keeps its 64 characters, so its length can't give it away: only a check of
        // the digits can.
        QTest::newRow("a digest not hex") << QByteArray("\"output_sha256\":\"a0") << QByteArray("\"output_sha256\":\"zz") << 0;
        // This is still valid JSON with the same values; it is refused because the report never
        // writes its keys in this order.
        QTest::newRow("keys in another order") << QByteArray("\"outcome\":\"already-saved\",\"reason\":null")
                                               << QByteArray("\"reason\":null,\"outcome\":\"already-saved\"") << 0;
        QTest::newRow("a digest without its size") << QByteArray("\"output_size\":2850") << QByteArray("\"output_size\":null") << 0;
    }
    void unreadableLaterLinesCountAsNotSaved() {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(int, keep);
        appendRun(report_, request_, {{"a.ima", savedResult()}});
        // Shows that the first line counts by itself, so that the zero at the end can only come
        // from the later line.
        QCOMPARE(savedIn(report_, request_).count("a.ima"), std::size_t{1});
        appendRun(report_, request_, {{"a.ima", savedResult(), Told::PassedOver}});
        QByteArray text = QByteArray::fromStdString(readAll(report_));
        // The search starts before the final newline and finds the one that ends the line before.
        // In "R\nF\n", of size 4, it starts at 2 and finds 1, so the last line starts at 2.
        const qsizetype lineStart = text.lastIndexOf('\n', text.size() - 2) + 1;
        QByteArray line = text.mid(lineStart).chopped(1);
        if (!from.isEmpty()) {
            // A row whose from isn't in the line would change nothing, and indexOf would give -1
            // to replace.
            QVERIFY(line.contains(from));
            line.replace(line.indexOf(from), from.size(), to);
        }
        if (keep > 0) line.truncate(keep);
        // The temporary stream is closed at the end of this statement, so savedIn reads the
        // finished file. Even a cut line gets its newline back, and must be refused for what it
        // holds.
        std::ofstream(report_, std::ios::binary | std::ios::trunc) << (text.left(lineStart) + line + "\n").toStdString();
        // The first run's good line is still in the report, but the later line about the same file
        // decides.
        QCOMPARE(savedIn(report_, request_).count("a.ima"), std::size_t{0});
    }

    // A record counts only where it names its file as a run does: one path below SOURCE and
    // DEST alike, no part of it empty, "." or "..".
    void recordsOfPathsNoRunWritesAreNotRead_data() {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QByteArray>("destination");
        // In the first four rows both paths are the same, so only the form of the path can be the
        // reason to refuse it.
        QTest::newRow("up from SOURCE") << QByteArray("../a.ima") << QByteArray("../a.ima");
        QTest::newRow("absolute") << QByteArray("/etc/a.ima") << QByteArray("/etc/a.ima");
        QTest::newRow("an empty part") << QByteArray("p//a.ima") << QByteArray("p//a.ima");
        QTest::newRow("a dot part") << QByteArray("./a.ima") << QByteArray("./a.ima");
        // Here and in the next row the source is a path a run would write, and only the
        // destination is wrong.
        QTest::newRow("a destination up from DEST") << QByteArray("a.ima") << QByteArray("../../etc/shadow");
        QTest::newRow("a destination of another name") << QByteArray("a.ima") << QByteArray("b.ima");
    }
    void recordsOfPathsNoRunWritesAreNotRead() {
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, destination);
        appendRun(report_, request_, {{"a.ima", savedResult()}});
        QByteArray text = QByteArray::fromStdString(readAll(report_));
        const QByteArray names = "\"source\":\"a.ima\",\"destination\":\"a.ima\"";
        // If the report wrote the names in another form, the replacement would do nothing and the
        // test would no longer try a changed path.
        QVERIFY(text.contains(names));
        text.replace(names, "\"source\":\"" + source + "\",\"destination\":\"" + destination + "\"");
        std::ofstream(report_, std::ios::binary | std::ios::trunc) << text.toStdString();
        // The whole map must be empty: a record that was taken could stand under its changed name,
        // and a look for a.ima alone would miss it.
        QVERIFY(savedIn(report_, request_).empty());
    }
};

// Runs the tests with a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(ReportLinesTest)
#include "test_report_lines.moc"
