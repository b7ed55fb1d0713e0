// The main window: two folders, chosen with the folder chooser, and the batch run that
// cleans one into the other.
#pragma once

#include "platform/afx_dialog.h"
#include "platform/afx_string.h"

class CCleanerDlg : public CDialog {
public:
    explicit CCleanerDlg(CWnd* pParent = nullptr);

    // The "Start" button: cleans every "*.ima" entry of m_strSource into m_strDest, with a
    // box for each file not saved, and reports how many files were written.
    void OnBnClickedStart();

protected:
    HICON m_hIcon = nullptr;

public:
    CString m_strSource;  // source folder, as last chosen (or exchanged on OK)
    CString m_strDest;    // destination folder, likewise

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    const MessageMap& GetMessageMap() const override;

    void OnSysCommand(UINT nID, LPARAM lParam);  // the About entry of the window menu
    void OnPaint();                              // draws the icon while minimized
    HCURSOR OnQueryDragIcon();
    void OnBnClickedSource();
    void OnBnClickedDestination();

    // The chosen folder's path as the chooser gives it, or "" on cancel.
    CString BrowseFolder();
};
