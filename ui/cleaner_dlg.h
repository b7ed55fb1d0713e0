// The main window: two folders, chosen with the folder chooser, and the batch run that
// cleans one into the other.
#pragma once

#include "platform/afx_dialog.h"
#include "platform/afx_string.h"

class CRunProgressDlg;

class CCleanerDlg : public CDialog {
public:
    explicit CCleanerDlg(CWnd* pParent = nullptr);

    // The "Start" button: cleans every "*.ima" entry of m_strSource into m_strDest, with a
    // box for each file not saved, and reports how many files were written. The window stays
    // live meanwhile, its folder and Start buttons disabled; returns when the run has ended.
    void OnBnClickedStart();

protected:
    HICON m_hIcon = nullptr;

public:
    CString m_strSource;  // source folder, as last chosen (or exchanged on OK)
    CString m_strDest;    // destination folder, likewise

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;      // during a run: stops it, and closes the window after
    void OnCancel() override;  // likewise
    const MessageMap& GetMessageMap() const override;

    void OnSysCommand(UINT nID, LPARAM lParam);  // the About entry of the window menu
    void OnPaint();                              // draws the icon while minimized
    HCURSOR OnQueryDragIcon();
    void OnBnClickedSource();
    void OnBnClickedDestination();

    // The chosen folder's path as the chooser gives it, or "" on cancel.
    CString BrowseFolder();

private:
    void EnableRunButtons(BOOL bEnable);
    // During a run, stops it and keeps nCommand to replay once it has ended.
    bool CloseAfterRun(int nCommand);

    CRunProgressDlg* m_pRun = nullptr;  // while a run is on
    int m_nCloseCommand = 0;            // IDOK or IDCANCEL, if the window was closed meanwhile
};
