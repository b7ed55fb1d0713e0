// Start-up: the application runs the main window and ends with it; without a display the
// program says so.
#include "app/cleaner_app.h"
#include "support/window_watcher.h"
#include "ui/cleaner_dlg.h"

#include <QProcess>
#include <QtTest>

class CleanerAppTest : public QObject {
    Q_OBJECT

private slots:
    void runsTheMainWindowAndEndsWhenItCloses() {
        QWidget* mainWindow = nullptr;
        QString caption;
        // Must exist before InitInstance, which runs the window's event loop and returns only when
        // the window has closed. Escape is what closes it.
        WindowWatcher main(WindowWatcher::Modal, [&](QWidget& window) {
            // Taken while the window is open, since m_pMainWnd is null again by the time
            // InitInstance returns.
            mainWindow = theApp.m_pMainWnd ? theApp.m_pMainWnd->m_hWnd : nullptr;
            caption = window.windowTitle();
            QTest::keyClick(&window, Qt::Key_Escape);
        });
        // By MFC's convention FALSE tells the framework not to start a message loop: the dialog
        // was the whole program.
        QCOMPARE(theApp.InitInstance(), FALSE);
        QVERIFY(main.acted() && !main.leftOpen());
        QCOMPARE(caption, "Lorvane");
        QVERIFY(mainWindow);
        QCOMPARE(theApp.m_pMainWnd, nullptr);  // the window object is gone
        QCOMPARE(QCoreApplication::organizationName(), "Local AppWizard-Generated Applications");
    }

    void withoutADisplayTheProgramSaysSoInOneLine() {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // All three have to go: a test run under QT_QPA_PLATFORM=offscreen, for example, would
        // pass its platform on and the program would start without a display.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(name);
        program.setProcessEnvironment(environment);
        program.start(LORVANE_PATH, {"some", "arguments"});
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        // Compared as a whole, so any further line, from Qt for instance, fails the test.
        QCOMPARE(QString::fromLocal8Bit(program.readAllStandardError()),
                 "Lorvane: no display to open the window on (DISPLAY is not set); run it on a "
                 "desktop, or under xvfb-run.\n");
        QCOMPARE(program.readAllStandardOutput(), QByteArray());
    }
};

QTEST_MAIN(CleanerAppTest)
#include "test_cleaner_app.moc"
