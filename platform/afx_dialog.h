// CDialog: a modal dialog built from a dialog template of the program's resources.
#pragma once

#include "afx_wnd.h"

class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);

    // Creates the window over its parent (else the application's main window), runs it
    // modally (hidden, and blocking nothing, while OnInitDialog's ShowWindow(SW_HIDE) holds)
    // and destroys it; returns what EndDialog was given: IDOK, IDCANCEL, or -1 if
    // there is no such template.
    int DoModal();
    void EndDialog(int nResult);

protected:
    // Exchanges the members into the controls; TRUE puts the focus on the first control
    // with a tab stop.
    virtual BOOL OnInitDialog();
    virtual void OnOK();      // exchange from the controls, then end with IDOK
    virtual void OnCancel();  // end with IDCANCEL
    const MessageMap& GetMessageMap() const override;

private:
    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
};
