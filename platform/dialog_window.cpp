#include "dialog_window.h"

#include "afx_resources.h"
#include "dialog_controls.h"
#include "dialog_units.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QTimerEvent>

namespace {

Qt::WindowFlags WindowFlagsOf(const DialogTemplate& dialogTemplate) {
    // A caption without minimize and maximize boxes; WS_EX_APPWINDOW makes an ordinary
    // top-level window, which desktops list in their task bars.
    Qt::WindowFlags flags = dialogTemplate.exStyle & WS_EX_APPWINDOW ? Qt::Window : Qt::Dialog;
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (dialogTemplate.style & WS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    return flags;
}

// "MS Shell Dlg" names no font on Linux; DejaVu Sans (fonts-dejavu-core) stands in for it
// everywhere, so dialogs are laid out alike on every machine.
QFont DialogFontOf(const DialogTemplate& dialogTemplate) {
    QFont::insertSubstitution("MS Shell Dlg", "DejaVu Sans");
    QFont font(QString::fromLatin1(dialogTemplate.fontFace));
    font.setPointSize(dialogTemplate.pointSize);
    return font;
}

}  // namespace

DialogWindow::DialogWindow(const DialogTemplate& dialogTemplate, CWnd& owner, QWidget* parent)
    : QDialog(parent, WindowFlagsOf(dialogTemplate)), owner_(owner) {
    setWindowTitle(QString::fromLocal8Bit(dialogTemplate.caption));
    setFont(DialogFontOf(dialogTemplate));
    const DialogBaseUnits base = DialogBaseUnitsOf(font());
    setFixedSize(MapDialogRect(base, 0, 0, dialogTemplate.cx, dialogTemplate.cy).size());

    // Created in template order, which Qt takes as the tab order.
    for (const DialogItemTemplate& item : dialogTemplate.items) {
        QWidget* control = CreateDialogControl(item, base, this);
        if (!firstTabStop_ && (item.style & WS_TABSTOP)) firstTabStop_ = control;
        if (auto* button = qobject_cast<QPushButton*>(control))
            connect(button, &QPushButton::clicked, this, [this, id = item.id] { SendCommand(id); });
    }
    if (dialogTemplate.style & WS_SYSMENU) CreateWindowMenu();
}

// Desktops keep the window menu of the caption to themselves, so the dialog has its own:
// Alt+Space (where the desktop leaves it to the program) and a right click on the empty
// part of the window open it.
void DialogWindow::CreateWindowMenu() {
    windowMenu_.m_hMenu = new QMenu(this);
    windowMenu_.AppendMenu(MF_STRING, SC_CLOSE, "&Close\tAlt+F4");
    new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this,
                  [this] { owner_.SendMessage(WM_SYSCOMMAND, SC_KEYMENU, ' '); });
    new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F4), this,
                  [this] { owner_.SendMessage(WM_SYSCOMMAND, SC_CLOSE); });
}

void DialogWindow::TrackWindowMenu(const QPoint& globalPos) {
    if (!windowMenu_.m_hMenu) return;
    if (QAction* chosen = windowMenu_.m_hMenu->exec(globalPos))
        owner_.SendMessage(WM_SYSCOMMAND, chosen->data().toUInt());
}

void DialogWindow::FocusFirstTabStop() {
    if (firstTabStop_) firstTabStop_->setFocus();
}

// As exec(), except that a window hidden before the loop starts stays hidden: it blocks
// the others only once it is shown.
int DialogWindow::RunModalLoop() {
    setModal(true);
    if (!(isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide))) show();
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::exit);
    return loop.exec();
}

void DialogWindow::SetTimer(UINT_PTR id, UINT milliseconds) {
    KillTimer(id);
    timers_[id] = startTimer(static_cast<int>(milliseconds));
}

BOOL DialogWindow::KillTimer(UINT_PTR id) {
    const auto timer = timers_.find(id);
    if (timer == timers_.end()) return FALSE;
    killTimer(timer->second);
    timers_.erase(timer);
    return TRUE;
}

void DialogWindow::timerEvent(QTimerEvent* event) {
    for (const auto& [id, qtId] : timers_) {
        if (qtId == event->timerId()) {
            owner_.SendMessage(WM_TIMER, id);
            return;
        }
    }
    QDialog::timerEvent(event);
}

void DialogWindow::SendCommand(int id) {
    owner_.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<UINT>(id), BN_CLICKED));
}

// Enter presses the focused push button, else the default button, else sends IDOK.
void DialogWindow::PressDefaultButton() {
    QPushButton* pressed = qobject_cast<QPushButton*>(focusWidget());
    for (QPushButton* button : findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
        if (!pressed && button->isDefault()) pressed = button;
    if (pressed) pressed->click();
    else SendCommand(IDOK);
}

void DialogWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        PressDefaultButton();
        return;
    case Qt::Key_Escape:
        SendCommand(IDCANCEL);
        return;
    }
    QWidget::keyPressEvent(event);  // not QDialog's, which has its own idea of both keys
}

// The close box (and whatever else asks the window to close) is the window menu's Close.
void DialogWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    owner_.SendMessage(WM_SYSCOMMAND, SC_CLOSE);
}

void DialogWindow::paintEvent(QPaintEvent*) { owner_.SendMessage(WM_PAINT); }

void DialogWindow::contextMenuEvent(QContextMenuEvent* event) {
    if (!windowMenu_.m_hMenu || childAt(event->pos())) {
        event->ignore();
        return;
    }
    TrackWindowMenu(event->globalPos());
}
