// The main window as the user works it: keys, the window menu, the folder chooser, Start
// and the About box.
#include "res/resource.h"
#include "support/dicom_fixtures.h"
#include "support/message_box_log.h"
#include "support/window_watcher.h"
#include "ui/cleaner_dlg.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Controls carry their resource ID in decimal as object name, so IDC_EDIT_SOURCE is looked up as
// its digits. findChild gives null for an unknown ID or another widget class, and the callers use
// the result unchecked, so id must name a line edit of this window.
QLineEdit* field(QWidget& window, int id) {
    return window.findChild<QLineEdit*>(QString::number(id));
}

// Selecting the old text first makes the first key replace it; without that the keys would be
// inserted into what the field already shows. Real key events are sent, so the field sees an edit
// by the user, not a setText().
void type(QWidget& window, int id, const QString& text) {
    field(window, id)->selectAll();
    QTest::keyClicks(field(window, id), text);
}

// The order is source, then destination, the same as in members(), so that one expected list can
// be compared with both.
QStringList fieldTexts(QWidget& window) {
    return {field(window, IDC_EDIT_SOURCE)->text(), field(window, IDC_EDIT_DEST)->text()};
}

// Decodes with the local 8-bit encoding, so a non-ASCII path such as "Série 1 (copie)" compares
// equal only if the dialog stored it in that same encoding.
QString text(const CString& string) { return QString::fromLocal8Bit(string.str().c_str()); }

QStringList members(const CCleanerDlg& dlg) { return {text(dlg.m_strSource), text(dlg.m_strDest)}; }

// The click is delivered synchronously. When it opens a modal window, the call comes back after
// that window has closed, which is why tests can read the fields on the line after it.
void click(QWidget& window, int id) {
    QTest::mouseClick(window.findChild<QPushButton*>(QString::number(id)), Qt::LeftButton);
}

// Chooses the window menu entry whose text starts with entry when the menu opens.
WindowWatcher* choosingFromWindowMenu(const QString& entry) {
    // The caller owns the watcher and must create it before the key or click that opens the menu.
    // The entry is captured by value because the argument may be a temporary that is gone when the
    // menu appears.
    return new WindowWatcher(WindowWatcher::Popup, [entry](QWidget& menu) {
        for (QAction* action : menu.actions()) {
            if (action->text().startsWith(entry)) {
                // A menu has no child widget per entry, so the click goes to the centre of the
                // entry's rectangle. Matching by prefix lets "&Close" find "&Close\tAlt+F4"
                // without spelling out the shortcut.
                QTest::mouseClick(&menu, Qt::LeftButton, {},
                                  static_cast<QMenu&>(menu).actionGeometry(action).center());
                return;
            }
        }
    });
}

// A point of the window that no control covers.
QPoint emptyPoint(QWidget& window) { return {3, window.height() - 3}; }

// The event goes to the native window, not to a widget, so Qt itself finds the widget under the
// point and raises the context menu event there. The point is in window coordinates.
void rightClick(QWidget& window, const QPoint& at) {
    QTest::mouseClick(window.windowHandle(), Qt::RightButton, {}, at);
}

// These paths are only compared as text. They differ from the "/typed/..." ones, so a result shows
// whether it came from the members or from the fields.
const QString kChosenSource = "/chosen/source";
const QString kChosenDest = "/chosen/dest";

}  // namespace

// DoModal() blocks, so a test first sets up a WindowWatcher whose callback works the window and
// copies what it sees into locals; the comparisons follow once DoModal() has returned. A QCOMPARE
// inside the callback would return from the callback alone and let the test run on.
class MainWindowTest : public QObject {
    Q_OBJECT

    static void chooseBoth(CCleanerDlg& dlg) {
        // Has to run before DoModal(), so that the window opens with these members and its fields
        // are filled from them.
        dlg.m_strSource = kChosenSource.toStdString();
        dlg.m_strDest = kChosenDest.toStdString();
    }

private slots:
    // Sends Qt's standard locations to test folders, so a run does not touch the user's own
    // settings.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void opensEmptyWithFocusOnCloseAndAboutAtTheEndOfTheWindowMenu() {
        CCleanerDlg dlg;
        QString caption;
        QStringList fields, tabOrder, menuEntries;
        WindowWatcher main(WindowWatcher::Modal, [&](QWidget& window) {
            caption = window.windowTitle();
            fields = fieldTexts(window);
            // Seven reads for six tab stops: the last one shows that the order wraps round to "1".
            // As a Tab follows each read, seven are sent and the focus ends on "1000".
            for (int i = 0; i < 7; ++i) {
                tabOrder << QApplication::focusWidget()->objectName();
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            }
            // Has to exist before Alt+Space is sent. Its Escape closes the menu, so that the later
            // Escape reaches the main window.
            WindowWatcher menu(WindowWatcher::Popup, [&](QWidget& popup) {
                for (QAction* action : popup.actions())
                    menuEntries << (action->isSeparator() ? "-" : action->text());
                QTest::keyClick(&popup, Qt::Key_Escape);
            });
            QTest::keyClick(&window, Qt::Key_Space, Qt::AltModifier);
            QTest::keyClick(&window, Qt::Key_Escape);
        });
        QCOMPARE(dlg.DoModal(), IDCANCEL);
        // Had the callback not run, the collected values would still be empty, so this is checked
        // before they are compared.
        QVERIFY(main.acted() && !main.timedOut());
        QCOMPARE(caption, "Lorvane");
        QCOMPARE(fields, QStringList({"", ""}));
        QCOMPARE(tabOrder, QStringList({"1", "1000", "1001", "1002", "1003", "1004", "1"}));
        QCOMPARE(menuEntries, QStringList({"&Close\tAlt+F4", "-", "&About Lorvane..."}));
    }

    // Enter sends OK: both fields go into the members and the window ends with IDOK.
    void enterEndsWithBothFieldsExchanged_data() {
        QTest::addColumn<int>("focus");  // 0: as the window opened, on "Close"
        QTest::addColumn<bool>("typed");
        // Nothing is typed here, so the members must survive the trip into the fields and back
        // unchanged.
        QTest::newRow("at once") << 0 << false;
        QTest::newRow("in the source field") << int(IDC_EDIT_SOURCE) << true;
        QTest::newRow("in the destination field") << int(IDC_EDIT_DEST) << true;
    }
    void enterEndsWithBothFieldsExchanged() {
        QFETCH(int, focus);
        QFETCH(bool, typed);
        CCleanerDlg dlg;
        chooseBoth(dlg);
        // A cleaning run reports its result in a message box, so an empty log at the end shows
        // that Enter did not set off "Start".
        MessageBoxLog batchRunMessages;
        WindowWatcher main(WindowWatcher::Modal, [&](QWidget& window) {
            if (typed) {
                type(window, IDC_EDIT_SOURCE, "/typed/source");
                type(window, IDC_EDIT_DEST, "/typed/dest");
            }
            if (focus) {
                // By way of "Start", which Qt would keep as the default button.
                window.findChild<QPushButton*>(QString::number(IDC_START))->setFocus();
                // Enter must still mean OK here, although the focus has just passed over another
                // button.
                field(window, focus)->setFocus();
            }
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        QCOMPARE(dlg.DoModal(), IDOK);
        QVERIFY(main.acted() && !main.leftOpen());
        // Both fields are expected whichever one had the focus: OK exchanges the pair, not just
        // the field being edited.
        QCOMPARE(members(dlg), typed ? QStringList({"/typed/source", "/typed/dest"})
                                     : QStringList({kChosenSource, kChosenDest}));
        QCOMPARE(batchRunMessages.texts(), QStringList());
    }

    void everyWayOfCancellingEndsWithTheMembersUntouched_data() {
        QTest::addColumn<QString>("how");
        // The row name doubles as the data, and the test compares it with the same literals, so a
        // way added here also needs a branch there.
        for (const char* how : {"Esc", "close box", "Alt+F4", "window menu Close"})
            QTest::newRow(how) << QString(how);
    }
    void everyWayOfCancellingEndsWithTheMembersUntouched() {
        QFETCH(QString, how);
        CCleanerDlg dlg;
        chooseBoth(dlg);
        WindowWatcher main(WindowWatcher::Modal, [&](QWidget& window) {
            // Both fields are changed first; otherwise an exchange on cancelling would write back
            // the same values and go unnoticed.
            type(window, IDC_EDIT_SOURCE, "/typed/source");
            type(window, IDC_EDIT_DEST, "/typed/dest");
            if (how == "Esc") QTest::keyClick(&window, Qt::Key_Escape);
            if (how == "close box") window.close();
            if (how == "Alt+F4") QTest::keyClick(&window, Qt::Key_F4, Qt::AltModifier);
            if (how == "window menu Close") {
                // The watcher lives to the end of this block, and so is still waiting when the key
                // on the next line opens the menu.
                std::unique_ptr<WindowWatcher> menu(choosingFromWindowMenu("&Close"));
                QTest::keyClick(&window, Qt::Key_Space, Qt::AltModifier);
            }
        });
        QCOMPARE(dlg.DoModal(), IDCANCEL);
        QVERIFY(main.acted() && !main.leftOpen());
        QCOMPARE(members(dlg), QStringList({kChosenSource, kChosenDest}));
    }

    void enterOnAFocusedButtonPressesIt() {
        CCleanerDlg dlg;
        bool chooserOpened = false;
        WindowWatcher main(WindowWatcher::Modal, [&](QWidget& window) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);  // to "Source..."
            WindowWatcher chooser(WindowWatcher::Modal, [&](QWidget& box) {
                // The cast gives null for any other kind of window, so the flag proves that a
                // folder chooser came up and not some message box.
                chooserOpened = qobject_cast<QFileDialog*>(&box) != nullptr;
                QTest::keyClick(&box, Qt::Key_Escape);
            });
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QTest::keyClick(&window, Qt::Key_Escape);
        });
        // IDCANCEL comes from the closing Escape. Had Enter been taken as OK, the window would
        // have ended with IDOK.
        QCOMPARE(dlg.DoModal(), IDCANCEL);
        QVERIFY(main.acted() && !main.leftOpen());
        QVERIFY(chooserOpened);
    }

    // Cancelling the chooser empties its folder; both fields are rewritten from the
    // members, so text typed into the other one disappears too.
    void cancellingTheChooserEmptiesItsFolderAndRewritesBothFields_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<QStringList>("membersAfter");
        QTest::newRow("Source...") << int(IDC_SOURCE) << QStringList({"", kChosenDest});
        QTest::newRow("Destination...") << int(IDC_DESTINATION) << QStringList({kChosenSource, ""});
    }
    void cancellingTheChooserEmptiesItsFolderAndRewritesBothFields() {
        QFETCH(int, button);
        QFETCH(QStringList, membersAfter);
        CCleanerDlg dlg;
        chooseBoth(dlg);
        QStringList fieldsAfter;
        QString title;
        bool foldersOnly = false;
        QString startFolder;
        WindowWatcher main(WindowWatcher::Modal, [&](QWidget& window) {
            type(window, IDC_EDIT_SOURCE, "/typed/source");
            type(window, IDC_EDIT_DEST, "/typed/dest");
            WindowWatcher chooser(WindowWatcher::Modal, [&](QWidget& box) {
                auto& fileDialog = static_cast<QFileDialog&>(box);
                title = fileDialog.windowTitle();
                // Both settings are needed: the mode makes a folder the result, the option hides
                // files from the list.
                foldersOnly = fileDialog.fileMode() == QFileDialog::Directory &&
                              fileDialog.testOption(QFileDialog::ShowDirsOnly);
                startFolder = fileDialog.directory().path();
                QTest::keyClick(&box, Qt::Key_Escape);
            });
            click(window, button);
            // Read while the main window is still open, before the Escape that ends it.
            fieldsAfter = fieldTexts(window);
            QTest::keyClick(&window, Qt::Key_Escape);
        });
        QCOMPARE(dlg.DoModal(), IDCANCEL);
        QVERIFY(main.acted() && !main.leftOpen());
        QCOMPARE(title, "Select a DICOM folder...");
        QVERIFY(foldersOnly);
        QCOMPARE(startFolder, QDir::homePath());
        QCOMPARE(fieldsAfter, membersAfter);
        // The main window was cancelled too, yet the emptied member stays empty: cancelling does
        // not bring back what the chooser changed.
        QCOMPARE(members(dlg), membersAfter);
    }

    // The chosen path is stored exactly as the chooser gives it; the next chooser starts
    // afresh in the home folder.
    void theChosenFolderIsStoredAsGivenAndNotRemembered_data() {
        QTest::addColumn<QString>("subfolder");  // inside a temporary folder; "/": the root
        QTest::newRow("a folder") << "series";
        QTest::newRow("spaces and accents") << "Série 1 (copie)";
        QTest::newRow("the root") << "/";
    }
    void theChosenFolderIsStoredAsGivenAndNotRemembered() {
        QFETCH(QString, subfolder);
        QTemporaryDir temporary;
        // The root is handled apart because filePath() takes relative names and gives an empty
        // string for an absolute one. mkpath() below succeeds for a folder that already exists, so
        // "/" passes there.
        const QString folder = subfolder == "/" ? "/" : temporary.filePath(subfolder);
        QVERIFY(QDir().mkpath(folder));
        CCleanerDlg dlg;
        QString fieldAfterChoice, memberAfterChoice, secondStart;
        WindowWatcher main(WindowWatcher::Modal, [&](QWidget& window) {
            {
                // The inner block ends this watcher before the second one is made, so the two
                // never wait for a chooser at the same time.
                WindowWatcher chooser(WindowWatcher::Modal, [&](QWidget& box) {
                    static_cast<QFileDialog&>(box).setDirectory(folder);
                    // accept() is protected in QFileDialog but public in QDialog, hence the cast;
                    // being virtual, it still runs the file dialog's own version. With nothing
                    // selected, the result is the current folder.
                    static_cast<QDialog&>(box).accept();  // "Choose"
                });
                click(window, IDC_DESTINATION);
            }
            // Both values must be taken now, because cancelling the second chooser empties this
            // field and its member.
            fieldAfterChoice = field(window, IDC_EDIT_DEST)->text();
            memberAfterChoice = text(dlg.m_strDest);
            WindowWatcher chooser(WindowWatcher::Modal, [&](QWidget& box) {
                secondStart = static_cast<QFileDialog&>(box).directory().path();
                QTest::keyClick(&box, Qt::Key_Escape);
            });
            click(window, IDC_DESTINATION);
            QTest::keyClick(&window, Qt::Key_Escape);
        });
        QCOMPARE(dlg.DoModal(), IDCANCEL);
        QVERIFY(main.acted() && !main.leftOpen());
        QCOMPARE(memberAfterChoice, folder);
        QCOMPARE(fieldAfterChoice, folder);
        QCOMPARE(secondStart, QDir::homePath());
    }

    void startCleansTheChosenFoldersNotTheTypedOnes() {
        QTemporaryDir chosenSource, chosenDest, typedSource, typedDest;
        // Both sources hold an image, so the "1 file(s)" message would be the same for either
        // pair. Only the folder in which a.ima turns up tells which pair was used.
        for (const QTemporaryDir* source : {&chosenSource, &typedSource}) {
            auto image = fixtures::makeImage();
            fixtures::save(*image, source->filePath("a.ima").toStdString(), EXS_LittleEndianExplicit);
        }
        CCleanerDlg dlg;
        dlg.m_strSource = chosenSource.path().toStdString();
        dlg.m_strDest = chosenDest.path().toStdString();
        MessageBoxLog log;
        WindowWatcher main(WindowWatcher::Modal, [&](QWidget& window) {
            type(window, IDC_EDIT_SOURCE, typedSource.path());
            type(window, IDC_EDIT_DEST, typedDest.path());
            click(window, IDC_START);
            QTest::keyClick(&window, Qt::Key_Escape);
        });
        QCOMPARE(dlg.DoModal(), IDCANCEL);
        QVERIFY(main.acted() && !main.leftOpen());
        QCOMPARE(log.texts(), QStringList({"Done. 1 file(s) modified."}));
        QCOMPARE(QDir(chosenDest.path()).entryList(QDir::Files), QStringList({"a.ima"}));
        QCOMPARE(QDir(typedDest.path()).entryList(QDir::Files), QStringList());
    }

    void theAboutBoxOpensFromTheWindowMenu_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("opens");
        QTest::newRow("Alt+Space") << "Alt+Space" << true;
        QTest::newRow("right click on the window") << "right click" << true;
        QTest::newRow("command 0x10") << "0x10" << true;
        // 0x1F with its low four bits cleared is 0x10, the About command; 0x20 stays 0x20 and must
        // open nothing.
        QTest::newRow("command 0x1F: low bits ignored") << "0x1F" << true;
        QTest::newRow("command 0x20") << "0x20" << false;
    }
    void theAboutBoxOpensFromTheWindowMenu() {
        QFETCH(QString, how);
        QFETCH(bool, opens);
        CCleanerDlg dlg;
        QString caption, focusText;
        QStringList texts;
        QImage icon;
        bool focusIsDefault = false;
        bool aboutOpened = false, aboutLeftOpen = false, mainOpenAfter = false;
        QStringList fieldsBefore, fieldsAfter;
        WindowWatcher main(WindowWatcher::Modal, [&](QWidget& window) {
            type(window, IDC_EDIT_SOURCE, "/typed/source");
            fieldsBefore = fieldTexts(window);
            WindowWatcher about(WindowWatcher::Modal, [&](QWidget& box) {
                caption = box.windowTitle();
                for (QLabel* label : box.findChildren<QLabel*>()) {
                    // The label with the icon has no text and is left out here, so the list holds
                    // just the lines of text.
                    if (!label->text().isEmpty()) texts << label->text();
                    if (!label->pixmap().isNull()) icon = label->pixmap().toImage();
                }
                auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
                focusText = focused ? focused->text() : QString();
                focusIsDefault = focused && focused->isDefault();
                QTest::keyClick(focused, Qt::Key_Return);
            });
            // Stays empty for the command rows, which open no menu. It is declared outside the
            // branches so that the watcher outlives the key or click that opens the menu.
            std::unique_ptr<WindowWatcher> menu;
            if (how == "Alt+Space" || how == "right click") menu.reset(choosingFromWindowMenu("&About"));
            if (how == "Alt+Space") QTest::keyClick(&window, Qt::Key_Space, Qt::AltModifier);
            else if (how == "right click") rightClick(window, emptyPoint(window));
            else dlg.SendMessage(WM_SYSCOMMAND, how.toUInt(nullptr, 16));
            // Copied out here because the watcher ends with this callback, while the checks come
            // after DoModal().
            aboutOpened = about.acted();
            aboutLeftOpen = about.leftOpen();
            mainOpenAfter = window.isVisible();
            fieldsAfter = fieldTexts(window);
            QTest::keyClick(&window, Qt::Key_Escape);
        });
        QCOMPARE(dlg.DoModal(), IDCANCEL);
        QVERIFY(main.acted() && !main.leftOpen());
        QCOMPARE(aboutOpened, opens);
        QVERIFY(mainOpenAfter);
        QCOMPARE(fieldsAfter, fieldsBefore);
        // Without an About box the values below were never filled in, so this row ends here.
        if (!opens) return;
        QVERIFY2(!aboutLeftOpen, "Enter on OK did not close the About box");
        QCOMPARE(caption, "About Lorvane");
        QCOMPARE(texts, QStringList({"Lorvane Version 1.0", "Copyright (C) The Lorvane authors"}));
        QCOMPARE(focusText, "OK");
        QVERIFY(focusIsDefault);
        // Checked before the pixels: a failure returns from the test, so pixel() is not asked for
        // a point outside the image.
        QCOMPARE(icon.size(), QSize(32, 32));
        QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(icon.pixel(16, 16)), 255);
    }

    void aRightClickOnAControlOpensNoWindowMenu() {
        CCleanerDlg dlg;
        bool menuOpened = false;
        WindowWatcher main(WindowWatcher::Modal, [&](QWidget& window) {
            WindowWatcher menu(WindowWatcher::Popup, [&](QWidget& popup) {
                // The popup is closed as well as noted, so that a menu opened by mistake fails the
                // test and does not block it.
                menuOpened = true;
                popup.close();
            });
            QWidget* start = window.findChild<QPushButton*>(QString::number(IDC_START));
            // geometry() is relative to the parent, which matches window coordinates as long as
            // the button is a direct child of the window.
            rightClick(window, start->geometry().center());
            QTest::keyClick(&window, Qt::Key_Escape);
        });
        QCOMPARE(dlg.DoModal(), IDCANCEL);
        QVERIFY(main.acted() && !main.leftOpen());
        QVERIFY(!menuOpened);
    }
};

// Creates the QApplication that widgets need and runs the private slots. The .moc include below is
// required because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(MainWindowTest)
#include "test_main_window.moc"
