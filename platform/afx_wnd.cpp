/*
 * Turns window messages into handler calls and passes the other window operations on to the Qt
 * widget. SendMessage searches the message maps; what they leave unmatched reaches DefWindowProc,
 * whose OnSysCommand sends a close back through SendMessage as a cancel command, so the dialog's
 * own map can answer it. The shared state is m_hWnd: a few functions check it for null, the others
 * need a window that exists.
 */
#include "afx_wnd.h"

#include "afx_win_app.h"
#include "dialog_window.h"

#include <QAction>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>

BOOL CMenu::AppendMenu(UINT nFlags, UINT id, const char* text) {
    if (nFlags & MF_SEPARATOR) m_hMenu->addSeparator();
    else m_hMenu->addAction(QString::fromLocal8Bit(text))->setData(id);
    return TRUE;
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
    auto* edit = qobject_cast<QLineEdit*>(pDX->m_pDlgWnd->GetDlgItem(nIDC));
    // A missing control, or one that is no line edit, leaves both value and control unchanged.
    if (!edit) return;
    if (pDX->m_bSaveAndValidate) value = edit->text().toLocal8Bit().toStdString();
    else edit->setText(QString::fromLocal8Bit(static_cast<const char*>(value)));
}

BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
    if (!hWnd) return FALSE;
    // Read before the change; Qt also counts a window as disabled while its parent is.
    const bool wasDisabled = !hWnd->isEnabled();
    hWnd->setEnabled(bEnable);
    return wasDisabled;
}

CWnd::~CWnd() {
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd == this) app->m_pMainWnd = nullptr;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // The virtual call gives the object's own map first and base leads on towards CWnd's, so a
    // derived class's handler hides its base's for the same message.
    for (const MessageMap* map = &GetMessageMap(); map; map = map->base) {
        for (const MessageMapEntry& entry : map->entries)
            if (entry.Matches(message, wParam)) return entry.handler(*this, wParam, lParam);
    }
    return DefWindowProc(message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!m_hWnd) return FALSE;
    // The queued call holds this and lParam as they are, so the CWnd must live as long as its Qt
    // window, and anything lParam points to until delivery.
    QMetaObject::invokeMethod(
        m_hWnd, [this, message, wParam, lParam] { SendMessage(message, wParam, lParam); },
        Qt::QueuedConnection);
    return TRUE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SYSCOMMAND:
        OnSysCommand(static_cast<UINT>(wParam), lParam);
        break;
    case WM_ICONERASEBKGND:
        reinterpret_cast<HDC>(wParam)->fillRect(m_hWnd->rect(), m_hWnd->palette().window());
        break;
    }
    return 0;
}

BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

CMenu* CWnd::GetSystemMenu(BOOL /*bRevert: the menu is only ever extended*/) const {
    return Window() ? Window()->WindowMenu() : nullptr;
}

// Qt keeps one window icon holding every size; the big and the small icon are both it.
void CWnd::SetIcon(HICON hIcon, BOOL /*bBigIcon*/) {
    if (hIcon) m_hWnd->setWindowIcon(*hIcon);
}

BOOL CWnd::IsIconic() const { return m_hWnd->isMinimized(); }

void CWnd::GetClientRect(CRect* rect) const {
    *rect = {0, 0, m_hWnd->width(), m_hWnd->height()};
}

BOOL CWnd::ShowWindow(int nCmdShow) {
    const bool wasVisible = m_hWnd->isVisible();
    m_hWnd->setVisible(nCmdShow != SW_HIDE);
    return wasVisible;
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse) {
    Window()->SetTimer(nIDEvent, nElapse);
    return nIDEvent;
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent) { return Window()->KillTimer(nIDEvent); }

void CWnd::SetDlgItemText(int id, const char* text) {
    if (auto* label = qobject_cast<QLabel*>(GetDlgItem(id))) label->setText(QString::fromLocal8Bit(text));
}

QWidget* CWnd::GetDlgItem(int id) const {
    // CreateDialogControl names a control with its id in decimal, so IDC_START is found as "1004".
    return m_hWnd ? m_hWnd->findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

const MessageMap& CWnd::GetMessageMap() const {
    static const MessageMap map{nullptr, {}};
    return map;
}

void CWnd::DoDataExchange(CDataExchange* /*pDX: a plain window exchanges nothing*/) {}

// Close, from the window menu, the close box or Alt+F4, is the dialog's cancel command.
// Alt+Space opens the window menu.
void CWnd::OnSysCommand(UINT nID, LPARAM /*lParam*/) {
    // The low four bits are masked off before comparing; a command such as IDM_ABOUTBOX, 0x0010,
    // matches neither case and does nothing here.
    switch (nID & 0xFFF0) {
    case SC_CLOSE:
        SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
        break;
    case SC_KEYMENU:
        Window()->TrackWindowMenu(m_hWnd->mapToGlobal(QPoint(0, 0)));
        break;
    }
}

// Qt paints the window and its controls itself.
void CWnd::OnPaint() {}

// The cast is unchecked: m_hWnd must be a DialogWindow or null.
DialogWindow* CWnd::Window() const { return static_cast<DialogWindow*>(m_hWnd); }
