// CWnd: a window of the program, reached through its messages; with the window menu,
// dialog data exchange and the client rectangle.
#pragma once

#include "afx_defs.h"
#include "afx_msg_map.h"
#include "afx_string.h"

class QMenu;
class DialogWindow;

struct CRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

class CMenu {
public:
    explicit CMenu(QMenu* menu) : m_hMenu(menu) {}
    // MF_SEPARATOR appends a separator; MF_STRING an entry sending command id.
    BOOL AppendMenu(UINT nFlags, UINT id = 0, const char* text = nullptr);

    QMenu* m_hMenu;
};

class CWnd;

class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
        : m_pDlgWnd(pDlgWnd), m_bSaveAndValidate(bSaveAndValidate) {}
    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;  // TRUE: controls to members; FALSE: members to controls
};

// Exchanges the text of edit control nIDC with value.
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);

// Lets the user work the window (or control), or not; TRUE if it was disabled before.
// Nothing happens to a null window.
BOOL EnableWindow(HWND hWnd, BOOL bEnable);

class CWnd {
public:
    CWnd() = default;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;
    virtual ~CWnd();

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // Callable from any thread: the message is sent on the window's thread once its event
    // loop gets to it, and dropped if the window is gone by then. FALSE without a window.
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // Runs the data exchange; no exchange here validates, so it always succeeds.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    CMenu* GetSystemMenu(BOOL bRevert) const;  // null for a window without WS_SYSMENU
    void SetIcon(HICON hIcon, BOOL bBigIcon);
    BOOL IsIconic() const;
    // SW_HIDE or SW_SHOW; a dialog hidden in OnInitDialog stays hidden, modal loop and all,
    // until shown. TRUE if it was visible before.
    BOOL ShowWindow(int nCmdShow);
    // Sends WM_TIMER with nIDEvent every nElapse ms until KillTimer; the same id again
    // restarts it.
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse);
    BOOL KillTimer(UINT_PTR nIDEvent);
    void GetClientRect(CRect* rect) const;
    QWidget* GetDlgItem(int id) const;
    // The text of a static control, shown as it is ("&" is no mnemonic here).
    void SetDlgItemText(int id, const char* text);

    HWND m_hWnd = nullptr;  // the Qt window while it exists

protected:
    virtual const MessageMap& GetMessageMap() const;
    virtual void DoDataExchange(CDataExchange* pDX);

    // The default handling of these messages.
    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();

private:
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    DialogWindow* Window() const;
};
