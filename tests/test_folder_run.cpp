// A folder run: which entries, in which order, with which paths, what the observer is told,
// with one job and with several, stopped or not.
#include "clean/folder_listing.h"
#include "clean/folder_run.h"
#include "support/dicom_fixtures.h"

#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

using lorvane::FileResult;
using lorvane::NotSavedReason;
using lorvane::RunEntry;
using lorvane::RunSummary;

namespace {

// Every call of the run, as text, in the order they came.
class EventLog : public lorvane::RunObserver {
public:
    // The vectors have no lock, so the log relies on the run making its calls one at a time, also
    // with several jobs.
    std::vector<std::string> events;
    std::vector<NotSavedReason> reasons;  // of each finished file, in order
    // Hooks a test may set to act in the middle of a run. They are called after the event is
    // logged, so a hook that counts events already sees its own.
    std::function<void(const RunEntry&)> onStarted;
    std::function<void(const RunEntry&)> onFinished;

    void runStarted(std::size_t files) override { events.push_back("run " + std::to_string(files)); }
    void fileStarted(const RunEntry& entry) override {
        events.push_back("start " + std::to_string(entry.index) + " " + entry.sourcePath + " " + entry.destPath);
        if (onStarted) onStarted(entry);
    }
    void fileFinished(const RunEntry& entry, const FileResult& result) override {
        events.push_back("finish " + std::to_string(entry.index) + (result.saved() ? " saved" : " not saved"));
        reasons.push_back(result.reason);
        if (onFinished) onFinished(entry);
    }
    void runFinished(const RunSummary& summary) override {
        events.push_back("end " + std::to_string(summary.saved) + (summary.stopped ? " stopped" : ""));
    }

    // Picks the events that begin with kind, in their order. rfind with position 0 can match only
    // at the very start, so "start" finds "start 0 ..." but no path that contains the word.
    std::vector<std::string> starting(const char* kind) const {
        std::vector<std::string> found;
        for (const std::string& event : events)
            if (event.rfind(kind, 0) == 0) found.push_back(event);
        return found;
    }
};

}  // namespace

class FolderRunTest : public QObject {
    Q_OBJECT

    std::optional<QTemporaryDir> dir_;

    std::string folder() const { return dir_->path().toStdString(); }
    std::string in(const std::string& name) const { return folder() + "/" + name; }
    void touch(const std::string& name) { std::ofstream(in(name)) << "x"; }
    void writeImage(const std::string& name) {
        auto image = fixtures::makeImage();
        fixtures::save(*image, in(name), EXS_LittleEndianExplicit);
    }
    // Images, with a text file at each index in bad.
    std::string makeFolder(int files, const std::set<int>& bad) {
        // Creates src with the files and an empty dst beside it, but returns only the path of src.
        // The tests build the path of dst themselves, to choose how it is spelled.
        QDir(dir_->path()).mkdir("src");
        for (int i = 0; i < files; ++i) {
            // Index 0 becomes a.ima and index 11 l.ima, so the sorted list has the same order as
            // the indexes. This holds for up to 26 files.
            const std::string name = "src/" + std::string(1, static_cast<char>('a' + i)) + ".ima";
            if (bad.count(i)) touch(name); else writeImage(name);
        }
        QDir(dir_->path()).mkdir("dst");
        return in("src");
    }

private slots:
    void init() { dir_.emplace(); }

    void matchesImaInAnyCaseAndAnyKindOfEntry() {
        // The second half of these must not match: a further extension, no dot, no extension, a
        // longer extension, and a name with the ending .tmp.
        for (const char* name : {"a.ima", "B.IMA", "c.Ima", ".hidden.ima", "with space.ima",
                                 "x.ima.bak", "ima", "noext", "a.imag", ".lorvane-0123456789abcdef.tmp"})
            touch(name);
        // The byte 0xff can't occur in UTF-8, so this name survives only if the listing handles
        // names as plain bytes.
        const std::string notUtf8 = "\xff\xfe name.ima";
        touch(notUtf8);
        QVERIFY(QDir(dir_->path()).mkdir("folder.ima"));

        const auto names = lorvane::findMatchingEntries(lorvane::openGivenFolder(folder()).get());
        QVERIFY(names);
        // The order is that of the byte values: the dot (0x2e) before B (0x42), capitals before
        // small letters, and 0xff last. The folder is listed too, because matching looks at the
        // name alone.
        const std::vector<std::string> expected{".hidden.ima", "B.IMA",       "a.ima", "c.Ima",
                                                "folder.ima",  "with space.ima", notUtf8};
        QCOMPARE(*names, expected);
    }

    void unreadableFolderIsReportedAsSuch() {
        EventLog log;
        const RunSummary summary = lorvane::runFolder(in("missing"), folder(), {}, log);
        QVERIFY(!summary.sourceReadable);
        // runStarted is not called when the source can't be listed, but runFinished still is. An
        // observer can't count on a "run" event before the "end".
        QCOMPARE(log.events, std::vector<std::string>{"end 0"});
    }

    // With one job: each file starts and finishes before the next, and a trailing separator
    // of a folder stays doubled in the paths.
    void oneJobTellsEachFileInTurn() {
        const std::string source = makeFolder(3, {1});
        EventLog log;
        // The run puts its own separator after the folder as given, so "dst/" and a.ima become
        // "dst//a.ima".
        const RunSummary summary = lorvane::runFolder(source, in("dst/"), {}, log);
        QCOMPARE(summary.saved, 2);
        QCOMPARE(summary.files, std::size_t{3});
        const std::vector<std::string> expected{
            "run 3",
            "start 0 " + source + "/a.ima " + in("dst//a.ima"), "finish 0 saved",
            "start 1 " + source + "/b.ima " + in("dst//b.ima"), "finish 1 not saved",
            "start 2 " + source + "/c.ima " + in("dst//c.ima"), "finish 2 saved",
            "end 2"};
        QCOMPARE(log.events, expected);
        // b.ima holds only the letter x, which touch wrote, so it is refused for its content and
        // the run goes on to c.ima.
        QCOMPARE(log.reasons[1], NotSavedReason::NotDicom);
    }

    // With several jobs files end in any order, but are told in the order of the list.
    void severalJobsTellFilesInListOrder() {
        const std::string source = makeFolder(12, {2, 7, 8});
        EventLog log;
        // Three jobs over twelve files, three of them text, leave nine to save. The bad ones lie
        // apart and side by side, so quick refusals can overtake slower saves.
        const RunSummary summary = lorvane::runFolder(source, in("dst"), {3, nullptr, {}}, log);
        QCOMPARE(summary.saved, 9);
        std::vector<std::string> expected;
        for (int i = 0; i < 12; ++i)
            expected.push_back("finish " + std::to_string(i) + (i == 2 || i == 7 || i == 8 ? " not saved" : " saved"));
        // Only the finish events are compared. With three jobs the start events fall between them
        // at places that differ from run to run.
        QCOMPARE(log.starting("finish"), expected);
        // Hidden entries are counted as well, so a temporary file with a leading dot left in dst
        // would make this more than nine.
        QCOMPARE(QDir(dir_->path() + "/dst").entryList(QDir::Files | QDir::Hidden).size(), 9);
    }

    // Held in fileFinished (as a window holds a message box open), the run starts nothing.
    void noFileStartsWhileAFinishedOneIsBeingTold() {
        const std::string source = makeFolder(6, {});
        EventLog log;
        std::size_t startedBefore = 0, startedAfter = 0;
        log.onFinished = [&](const RunEntry& entry) {
            if (entry.index != 1) return;
            startedBefore = log.starting("start").size();
            // The pause gives the other job time to get to its next file. Both counts are taken
            // inside the same callback, so a start told during the pause would make them differ.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            startedAfter = log.starting("start").size();
        };
        lorvane::runFolder(source, in("dst"), {2, nullptr, {}}, log);
        QCOMPARE(startedAfter, startedBefore);
        QCOMPARE(log.starting("finish").size(), std::size_t{6});
    }

    // Set while the fourth file starts: those started finish, no other starts.
    void stopFlagStartsNoFurtherFile_data() {
        QTest::addColumn<int>("jobs");
        QTest::newRow("one job") << 1;
        QTest::newRow("two jobs") << 2;
    }
    void stopFlagStartsNoFurtherFile() {
        QFETCH(int, jobs);
        const std::string source = makeFolder(10, {});
        std::atomic<bool> stop{false};
        EventLog log;
        // The flag is set from within fileStarted, with files 0 to 3 already started. These four
        // must still be saved, whether one job handles them or two.
        log.onStarted = [&](const RunEntry& entry) {
            if (entry.index == 3) stop = true;
        };
        // The run gets a pointer to the flag, so stop must outlive the call. Here both live until
        // the test returns.
        const RunSummary summary = lorvane::runFolder(source, in("dst"), {jobs, &stop, {}}, log);
        QVERIFY(summary.stopped);
        QCOMPARE(summary.saved, 4);
        QCOMPARE(log.starting("finish").size(), std::size_t{4});
        QCOMPARE(log.events.back(), std::string("end 4 stopped"));
        QCOMPARE(QDir(dir_->path() + "/dst").entryList(QDir::Files | QDir::Hidden).size(), 4);  // no temporary file
    }

    void listsEverythingBeforeTheFirstFileIsWritten() {
        writeImage("a.ima");
        writeImage("b.ima");
        EventLog log;
        int added = 0;
        // After each file a new matching name appears in the folder being run: new1.ima, then
        // new2.ima. If the folder were listed again during the run, they would be taken up and the
        // count of 2 would not hold.
        log.onFinished = [&](const RunEntry&) { touch("new" + std::to_string(++added) + ".ima"); };
        const RunSummary summary = lorvane::runFolder(folder(), folder(), {}, log);  // in place
        QCOMPARE(summary.files, std::size_t{2});
        QCOMPARE(summary.saved, 2);
    }
};

QTEST_GUILESS_MAIN(FolderRunTest)
#include "test_folder_run.moc"
