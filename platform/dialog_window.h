// The Qt window of a dialog, built from its template. It turns keys, clicks, closing and
// painting into the dialog's messages, and carries the window menu.
#pragma once

#include "afx_wnd.h"

#include <QDialog>

#include <map>

struct DialogTemplate;
class QMenu;

class DialogWindow : public QDialog {
public:
    DialogWindow(const DialogTemplate& dialogTemplate, CWnd& owner, QWidget* parent);

    CMenu* WindowMenu() { return windowMenu_.m_hMenu ? &windowMenu_ : nullptr; }
    // Opens the window menu at globalPos and sends the chosen entry as WM_SYSCOMMAND.
    void TrackWindowMenu(const QPoint& globalPos);
    void FocusFirstTabStop();
    // Runs the window modally until done(); shows it first unless it was hidden on purpose.
    int RunModalLoop();
    void SetTimer(UINT_PTR id, UINT milliseconds);
    BOOL KillTimer(UINT_PTR id);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void CreateWindowMenu();
    void SendCommand(int id);
    void PressDefaultButton();

    CWnd& owner_;
    CMenu windowMenu_{nullptr};
    QWidget* firstTabStop_ = nullptr;
    std::map<UINT_PTR, int> timers_;  // the program's timer ids, and Qt's
};
