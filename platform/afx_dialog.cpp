/*
 * Runs a dialog whose window lives on DoModal's stack: the template is found, a DialogWindow is
 * built with this object behind it, and its loop runs until EndDialog hands over the result.
 * m_hWnd points to that window only meanwhile, so EndDialog may be called only then.
 */
#include "afx_dialog.h"

#include "afx_resources.h"
#include "afx_win_app.h"
#include "dialog_window.h"

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

int CDialog::DoModal() {
    const DialogTemplate* dialogTemplate = AfxFindDialogTemplate(m_nIDTemplate);
    if (!dialogTemplate) return -1;
    const CWnd* owner = m_pParentWnd ? m_pParentWnd : AfxGetApp()->m_pMainWnd;
    DialogWindow window(*dialogTemplate, *this, owner ? owner->m_hWnd : nullptr);
    // Set before OnInitDialog, whose data exchange and any EndDialog call need the window.
    m_hWnd = &window;
    if (OnInitDialog()) window.FocusFirstTabStop();
    const int result = window.RunModalLoop();
    m_hWnd = nullptr;
    return result;
}

void CDialog::EndDialog(int nResult) { static_cast<QDialog*>(m_hWnd)->done(nResult); }

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    UpdateData(TRUE);
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

const MessageMap& CDialog::GetMessageMap() const {
    static const MessageMap map{&CWnd::GetMessageMap(),
                                {
                                    OnBnClicked(IDOK, &CDialog::OnOK),
                                    OnBnClicked(IDCANCEL, &CDialog::OnCancel),
                                }};
    return map;
}
