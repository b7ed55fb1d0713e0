// lorvane-bench-window SOURCE DEST: what "Start" does in the Lorvane window, without a
// display: the main window opens with both folders chosen, Start is clicked, each box is
// closed as soon as it shows (its text printed), and the window is closed once the run has
// ended. For timing the window's run against lorvane-clean's.
#include "res/resource.h"
#include "ui/cleaner_dlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

namespace {

// Closes every message box once it is on screen, as a user pressing Enter at once would.
class BoxCloser : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (box && event->type() == QEvent::Show) {
            std::printf("%s\n", box->text().toLocal8Bit().constData());
            QTimer::singleShot(0, box, &QMessageBox::accept);
        }
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: lorvane-bench-window SOURCE DEST\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    BoxCloser closer;
    application.installEventFilter(&closer);

    CCleanerDlg dialog;
    dialog.m_strSource = argv[1];
    dialog.m_strDest = argv[2];
    QTimer::singleShot(0, [&dialog] {
        static_cast<QAbstractButton*>(dialog.GetDlgItem(IDC_START))->click();  // returns after "Done."
        dialog.EndDialog(IDCANCEL);
    });
    dialog.DoModal();
    return 0;
}
