// The Start button: the run off the user-interface thread, its progress window, Stop, and
// the cleaner's messages, as the user sees them.
#include "clean/folder_run.h"
#include "res/resource.h"
#include "support/dicom_fixtures.h"
#include "support/frozen_workers.h"
#include "support/message_box_log.h"
#include "support/window_watcher.h"
#include "support/worker_processes.h"
#include "ui/cleaner_dlg.h"

#include <dcmtk/dcmdata/dcdeftag.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <set>
#include <unistd.h>

namespace {

// At least two digits, so 5 gives "f05.ima" and the order of names is the order of numbers up to
// 99. The test of the box order relies on this with its 40 files; 1000 files go on to "f999.ima".
QString nameOf(int index) { return QString("f%1.ima").arg(index, 2, 10, QChar('0')); }

QStringList imaFilesIn(const QTemporaryDir& dir) { return QDir(dir.path()).entryList({"*.ima"}, QDir::Files); }

// Controls carry their resource ID in decimal as object name. A missing label gives a null string,
// which then fails the comparison instead of crashing.
QString labelText(QWidget& window, int id) {
    auto* label = window.findChild<QLabel*>(QString::number(id));
    return label ? label->text() : QString();
}

// Null when the window has no such button; click and buttonsEnabled need one that exists.
QPushButton* button(QWidget& window, int id) { return window.findChild<QPushButton*>(QString::number(id)); }

void click(QWidget& window, int id) { QTest::mouseClick(button(window, id), Qt::LeftButton); }

// Start, Source..., Destination..., Close.
QList<bool> buttonsEnabled(QWidget& window) {
    QList<bool> enabled;
    for (const int id : {int(IDC_START), int(IDC_SOURCE), int(IDC_DESTINATION), int(IDOK)})
        enabled << button(window, id)->isEnabled();
    return enabled;
}

// Counts the paint events a window gets.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget& window) { window.installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        // False passes the event on, so the window still paints itself.
        return false;
    }
};

// Every file written is a whole cleaned copy.
bool allCleaned(const QTemporaryDir& dir) {
    // A file that is cut short or doesn't load fails here, as does one that still has its icon
    // image. True for an empty folder, so the callers check the number of files separately.
    for (const QString& name : imaFilesIn(dir)) {
        auto file = fixtures::load(dir.filePath(name).toStdString());
        if (!file || fixtures::hasTopLevel(*file->getDataset(), DCM_IconImageSequence)) return false;
    }
    return true;
}

}  // namespace

// Each test fills the source folder, sets the dialog's two paths directly and starts a run, either
// by calling the handler or by clicking in the open window. The tests that open the window collect
// what they see into local variables from inside its event loop and check it after DoModal has
// returned, because a failed check inside a lambda would leave only the lambda.
class CleanerDlgTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> source_;
    std::unique_ptr<QTemporaryDir> dest_;

    static std::string in(const QTemporaryDir& dir, const QString& name) {
        return dir.filePath(name).toStdString();
    }
    void writeImage(const QString& name) {
        auto image = fixtures::makeImage();
        fixtures::save(*image, in(*source_, name), EXS_LittleEndianExplicit);
    }
    // f00.ima, f01.ima, ...: images, but the bad ones hold text.
    void writeImages(int count, const std::set<int>& bad = {}) {
        for (int i = 0; i < count; ++i) {
            if (bad.count(i)) fixtures::writeBytes(in(*source_, nameOf(i)), "not an image");
            else writeImage(nameOf(i));
        }
    }
    void chooseFolders(CCleanerDlg& dialog) {
        dialog.m_strSource = source_->path().toStdString();
        dialog.m_strDest = dest_->path().toStdString();
    }

    // What every message box is expected to have as its caption.
    const QString appName = QCoreApplication::applicationName();

private slots:
    // Runs before every test and every data row; replacing the pointers deletes the folders of the
    // one before.
    void init() {
        source_ = std::make_unique<QTemporaryDir>();
        dest_ = std::make_unique<QTemporaryDir>();
    }

    // With several jobs, a later file's box waits for the earlier ones. While a box is open
    // no further file starts: of the files past it, only those in hand (one per other job)
    // may still be written.
    void errorsOfAParallelRunComeInEntryOrderAndTheRunWaitsForEach() {
        // 5 and 6 follow each other, so two boxes come with no good file between them, and 30 lies
        // far enough on for other jobs to be ahead of it.
        const std::vector<int> bad = {2, 5, 6, 30};
        writeImages(40, {bad.begin(), bad.end()});
        CCleanerDlg dialog;
        chooseFolders(dialog);

        // Counts the files written whose names sort after the given one: with f03.ima and f04.ima
        // there, writtenPast(2) is 2.
        const auto writtenPast = [&](int index) {
            const QStringList written = imaFilesIn(*dest_);
            return std::count_if(written.begin(), written.end(),
                                 [&](const QString& name) { return name > nameOf(index); });
        };
        QStringList goodMissingAtBox;  // good files before a box's file, not yet written
        // Stays -1 if no box ever came, which the check after the run tells apart from a count of
        // 0.
        long writtenWhileFirstBoxOpen = -1;
        MessageBoxLog log([&](const ShownMessageBox&) {
            // The box being shown is already in the log, so its index is the size less one, and it
            // belongs to bad[box]. The fifth box, index 4, is the closing one.
            const std::size_t box = log.boxes().size() - 1;
            if (box >= bad.size()) return;  // "Done."
            if (box == 0) {
                // Files past the first bad one may be written before its box opens; only the
                // growth during the wait counts.
                const long before = writtenPast(bad[0]);
                QTest::qWait(1000);  // ample time for a run that did not wait to go on
                writtenWhileFirstBoxOpen = writtenPast(bad[0]) - before;
            }
            const QStringList written = imaFilesIn(*dest_);
            // By the time a box opens, each good file before it must be in place: at the box for
            // file 30 those are the 27 files of 0 to 29 without 2, 5 and 6.
            for (int i = 0; i < bad[box]; ++i)
                if (!std::count(bad.begin(), bad.end(), i) && !written.contains(nameOf(i)))
                    goodMissingAtBox << nameOf(i);
        });
        // Returns only when the run is over and its last box is closed, so the checks below see
        // the final state.
        dialog.OnBnClickedStart();

        QStringList expected;
        for (const int i : bad) expected << "Error saving file: " + dest_->filePath(nameOf(i));
        expected << "Done. 36 file(s) modified.";
        QCOMPARE(log.texts(), expected);
        QCOMPARE(goodMissingAtBox, QStringList());
        // With 8 processors, 7 other jobs may each finish the file they hold while the box is
        // open; an eighth file would mean that a new one was started.
        QVERIFY2(writtenWhileFirstBoxOpen >= 0 && writtenWhileFirstBoxOpen <= lorvane::onlineProcessors() - 1,
                 qPrintable(QString::number(writtenWhileFirstBoxOpen)));
        QCOMPARE(imaFilesIn(*dest_).size(), 36);
        for (std::size_t i = 0; i < bad.size(); ++i) QCOMPARE(log.boxes()[i].icon, QMessageBox::NoIcon);
        QCOMPARE(log.boxes().back().icon, QMessageBox::Information);
        for (const ShownMessageBox& box : log.boxes()) {
            QCOMPARE(box.caption, appName);
            QCOMPARE(box.format, Qt::PlainText);
        }
    }

    // The workers are held still, so the run outlasts the half second after which the
    // progress window shows, however fast the machine.
    void aLongRunShowsItsProgressWhileTheWindowStaysLive() {
        constexpr int kFiles = 1000;  // the workers are frozen long before the last
        writeImages(kFiles);
        CCleanerDlg dialog;
        chooseFolders(dialog);
        // Made before the click on Start, so that it is in place when the first worker appears.
        fixtures::FrozenWorkers frozen;
        MessageBoxLog log;
        QString caption, fileLine, countLine, stopText;
        int barMaximum = -1, barValue = -1;
        QList<bool> buttonsDuring, buttonsAfter;
        bool repainted = false, progressEnded = false, progressShown = false;
        // The watchers are nested: this one acts on the main window, and the one made inside it
        // takes the main window as already open and so waits for the progress window.
        WindowWatcher main(WindowWatcher::Modal, [&](QWidget& window) {
            PaintCounter paints(window);
            WindowWatcher progress(WindowWatcher::Modal, [&](QWidget& box) {
                // Everything is read before the thaw, while the run stands still and the numbers
                // can't move between two readings.
                caption = box.windowTitle();
                fileLine = labelText(box, IDC_PROGRESS_FILE);
                countLine = labelText(box, IDC_PROGRESS_COUNT);
                stopText = button(box, IDCANCEL)->text();
                auto* bar = box.findChild<QProgressBar*>(QString::number(IDC_PROGRESS_BAR));
                barMaximum = bar->maximum();
                barValue = bar->value();
                buttonsDuring = buttonsEnabled(window);
                const int paintsBefore = paints.count;
                // update() only asks for a paint event; one arrives only if the event loop is
                // still running, which shows that the run doesn't block the user interface.
                window.update();
                repainted = QTest::qWaitFor([&] { return paints.count > paintsBefore; }, 10000);
                frozen.thaw();
                progressEnded = QTest::qWaitFor([&] { return !box.isVisible(); }, 60000);
            });
            // The click returns after the whole run, during which the inner watcher has acted.
            click(window, IDC_START);
            progressShown = progress.acted();
            buttonsAfter = buttonsEnabled(window);
            // Escape closes the dialog, hence the IDCANCEL from DoModal.
            QTest::keyClick(&window, Qt::Key_Escape);
        });
        QCOMPARE(dialog.DoModal(), IDCANCEL);
        QVERIFY(main.acted() && !main.leftOpen());

        QVERIFY(progressShown && progressEnded);
        QCOMPARE(caption, "Lorvane");
        QVERIFY2(fileLine.startsWith("Cleaning f"), qPrintable(fileLine));
        // Where the run stood is a matter of timing, so label and bar are checked against each
        // other and not against a fixed number.
        QCOMPARE(countLine, QString("%1 of %2 files").arg(barValue).arg(kFiles));
        QCOMPARE(barMaximum, kFiles);
        QCOMPARE(stopText, "Stop");
        // During the run only Close stays enabled; the order is that of buttonsEnabled.
        QCOMPARE(buttonsDuring, QList<bool>({false, false, false, true}));
        QVERIFY(repainted);
        QCOMPARE(buttonsAfter, QList<bool>({true, true, true, true}));
        QCOMPARE(log.texts(), QStringList({QString("Done. %1 file(s) modified.").arg(kFiles)}));
        QCOMPARE(imaFilesIn(*dest_).size(), kFiles);
        QVERIFY(allCleaned(*dest_));
    }

    // Stopped while the workers hold their first files: those finish, no other starts.
    void stoppingLetsTheFilesInHandFinishAndCountsThem_data() {
        QTest::addColumn<QString>("how");
        for (const char* how : {"Stop", "Esc", "close box", "closing the main window"})
            QTest::newRow(how) << QString(how);
    }
    void stoppingLetsTheFilesInHandFinishAndCountsThem() {
        QFETCH(QString, how);
        const bool closingMain = how == "closing the main window";
        // Enough that the workers are frozen long before the last, however busy the machine.
        constexpr int kFiles = 1000;
        writeImages(kFiles);
        CCleanerDlg dialog;
        chooseFolders(dialog);
        fixtures::FrozenWorkers frozen;
        // Becomes null when the window is destroyed, so the box handler can ask for it at any
        // time.
        QPointer<QWidget> mainWindow;
        bool mainOpenAtDone = false, mainOpenAfterRun = false, stopDisabled = false, progressEnded = false;
        MessageBoxLog log([&](const ShownMessageBox&) { mainOpenAtDone = mainWindow && mainWindow->isVisible(); });
        WindowWatcher main(WindowWatcher::Modal, [&](QWidget& window) {
            mainWindow = &window;
            // The main window can be closed before the progress window shows and blocks it.
            std::unique_ptr<WindowWatcher> progress;
            if (closingMain) {
                // Queued before the click, since the click doesn't return until the run is over.
                // It fires as soon as the run lets the event loop turn.
                QTimer::singleShot(0, &window, [&] {
                    window.close();
                    // Thawed only after the stop was asked for: the other way round, the workers
                    // could take further files first.
                    frozen.thaw();
                });
            } else {
                progress = std::make_unique<WindowWatcher>(WindowWatcher::Modal, [&](QWidget& box) {
                    const QPointer<QWidget> progressBox(&box);  // may be gone once the run ends
                    const QPointer<QPushButton> stop = button(box, IDCANCEL);
                    if (how == "Stop") QTest::mouseClick(stop, Qt::LeftButton);
                    if (how == "Esc") QTest::keyClick(&box, Qt::Key_Escape);
                    if (how == "close box") box.close();
                    // Read while the workers are still held, when the run can't have ended; a
                    // disabled button shows that the stop was taken.
                    stopDisabled = stop && !stop->isEnabled();
                    frozen.thaw();
                    progressEnded = QTest::qWaitFor([&] { return !progressBox || !progressBox->isVisible(); }, 60000);
                });
            }
            click(window, IDC_START);
            // Closing the main window ends it with the run, while any other way to stop leaves it
            // open, to be closed by Escape here.
            mainOpenAfterRun = window.isVisible();
            if (mainOpenAfterRun) QTest::keyClick(&window, Qt::Key_Escape);
        });
        QCOMPARE(dialog.DoModal(), IDCANCEL);
        QVERIFY(main.acted() && !main.leftOpen());

        const QStringList written = imaFilesIn(*dest_);
        // How many files were in hand depends on the machine, so the test asks only for fewer than
        // all, and for a message that tells the number really written.
        QVERIFY2(written.size() < kFiles, qPrintable(QString::number(written.size())));
        QCOMPARE(log.texts(), QStringList({QString("Done. %1 file(s) modified.").arg(written.size())}));
        // When the main window is closed no progress window is watched, and both flags stay false.
        QVERIFY((stopDisabled && progressEnded) || closingMain);
        // Even a window the user has closed stays up until the closing message was shown.
        QVERIFY(mainOpenAtDone);
        QCOMPARE(mainOpenAfterRun, !closingMain);
        QCOMPARE(fixtures::leftoverTempFiles(dest_->path().toStdString()), 0);
        QVERIFY(allCleaned(*dest_));
        // No worker process outlives the run.
        QCOMPARE(fixtures::workersOf(::getpid()).size(), std::size_t{0});
    }

    // The box names the destination, as it stands: never the source, never markup.
    void reportsASubFolderNamedLikeAnImage() {
        // The folder matches *.ima like an image but can't be read as one. Taken as markup, the
        // <b> would vanish from the text.
        QVERIFY(QDir(source_->path()).mkdir("<b>series.ima"));
        CCleanerDlg dialog;
        chooseFolders(dialog);
        MessageBoxLog log;
        dialog.OnBnClickedStart();
        QCOMPARE(log.texts(), QStringList({"Error saving file: " + dest_->filePath("<b>series.ima"),
                                           "Done. 0 file(s) modified."}));
    }

    // Not "Done. 0 file(s) modified.": nothing was done.
    void unreadableSourceFolderIsNamedInAWarning() {
        CCleanerDlg dialog;
        // The destination is a good one, so the message can only be about the source.
        dialog.m_strSource = source_->filePath("missing").toStdString();
        dialog.m_strDest = dest_->path().toStdString();
        MessageBoxLog log;
        dialog.OnBnClickedStart();
        QCOMPARE(log.texts(), QStringList({"Cannot read folder: " + source_->filePath("missing")}));
        QCOMPARE(log.boxes()[0].icon, QMessageBox::Warning);
    }

    void withoutBothFoldersNothingIsRead_data() {
        QTest::addColumn<bool>("sourceChosen");
        QTest::addColumn<bool>("destChosen");
        QTest::newRow("neither") << false << false;
        QTest::newRow("no source") << false << true;
        QTest::newRow("no destination") << true << false;
    }
    void withoutBothFoldersNothingIsRead() {
        QFETCH(bool, sourceChosen);
        QFETCH(bool, destChosen);
        // There is something to clean, so a run started in spite of the missing choice would have
        // a file to work on.
        writeImage("1.ima");
        CCleanerDlg dialog;
        if (sourceChosen) dialog.m_strSource = source_->path().toStdString();
        if (destChosen) dialog.m_strDest = dest_->path().toStdString();
        MessageBoxLog log;
        dialog.OnBnClickedStart();
        QCOMPARE(log.texts(), QStringList({"Choose a source folder and a destination folder first."}));
        // Hidden entries are counted as well, so a temporary file would be noticed too.
        QVERIFY(QDir(dest_->path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }
};

QTEST_MAIN(CleanerDlgTest)
#include "test_cleaner_dlg.moc"
