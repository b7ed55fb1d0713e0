// Running a cleaner over a folder: which entries, in which order, with which paths.
#include "clean/folder_run.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fstream>

using lorvane::findMatchingEntries;
using lorvane::runFolder;

class FolderRunTest : public QObject {
    Q_OBJECT

    std::optional<QTemporaryDir> dir_;

    std::string folder() const { return dir_->path().toStdString(); }
    void touch(const std::string& name) { std::ofstream(folder() + "/" + name) << "x"; }

private slots:
    void init() { dir_.emplace(); }

    void matchesImaInAnyCaseAndAnyKindOfEntry() {
        for (const char* name : {"a.ima", "B.IMA", "c.Ima", ".hidden.ima", "with space.ima",
                                 "x.ima.bak", "ima", "noext", "a.imag", ".lorvane-0123456789abcdef.tmp"})
            touch(name);
        const std::string notUtf8 = "\xff\xfe name.ima";
        touch(notUtf8);
        QVERIFY(QDir(dir_->path()).mkdir("folder.ima"));

        const auto names = findMatchingEntries(folder());
        QVERIFY(names);
        const std::vector<std::string> expected{".hidden.ima", "B.IMA",       "a.ima", "c.Ima",
                                                "folder.ima",  "with space.ima", notUtf8};
        QCOMPARE(*names, expected);
    }

    void unreadableFolderGivesNothing() {
        QVERIFY(!findMatchingEntries(folder() + "/missing"));
        const auto result = runFolder(folder() + "/missing", folder(),
                                      [](const std::string&, const std::string&) { return true; });
        QVERIFY(!result.sourceReadable);
        QCOMPARE(result.saved, 0);
    }

    void passesPathsInOrderAndCountsSavedFiles() {
        for (const char* name : {"1.ima", "2.ima", "3.ima"}) touch(name);
        std::vector<std::pair<std::string, std::string>> calls;
        const auto result = runFolder(folder(), "/dest/", [&](const std::string& source,
                                                            const std::string& dest) {
            calls.emplace_back(source, dest);
            return calls.size() != 2;
        });
        QCOMPARE(result.matched, 3);
        QCOMPARE(result.saved, 2);
        const std::vector<std::pair<std::string, std::string>> expected{
            {folder() + "/1.ima", "/dest//1.ima"},  // a trailing separator stays doubled
            {folder() + "/2.ima", "/dest//2.ima"},
            {folder() + "/3.ima", "/dest//3.ima"}};
        QCOMPARE(calls, expected);
    }

    void listsEverythingBeforeTheFirstFileIsWritten() {
        touch("a.ima");
        touch("b.ima");
        int calls = 0;
        runFolder(folder(), folder(), [&](const std::string&, const std::string&) {
            touch("new" + std::to_string(++calls) + ".ima");  // output appearing in the source
            return true;
        });
        QCOMPARE(calls, 2);
    }
};

QTEST_GUILESS_MAIN(FolderRunTest)
#include "test_folder_run.moc"
