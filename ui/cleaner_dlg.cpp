/*
 * Runs the main window: the user picks two folders, Start cleans one into the other under a modal
 * progress window, and message boxes tell the outcome. m_pRun is set only while that progress
 * window is open, and the other handlers test it: the About box stays shut, and a wish to close
 * stops the run first. The close command is kept in m_nCloseCommand and sent again once the run is
 * over.
 */
#include "cleaner_dlg.h"

#include "about_dlg.h"
#include "run_message_boxes.h"
#include "run_progress_dlg.h"

#include "platform/afx_gdi.h"
#include "platform/afx_message_box.h"
#include "platform/afx_shell.h"
#include "platform/afx_win_app.h"
#include "res/window_texts.h"
#include "res/resource.h"

#include <utility>

CCleanerDlg::CCleanerDlg(CWnd* pParent) : CDialog(IDD_CLEANER_DIALOG, pParent) {
    m_hIcon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
}

const MessageMap& CCleanerDlg::GetMessageMap() const {
    // Built once, on the first call, and shared by later ones; it is chained to CDialog's map for
    // the messages not listed here.
    static const MessageMap map{&CDialog::GetMessageMap(),
                                {
                                    OnWmSysCommand(&CCleanerDlg::OnSysCommand),
                                    OnWmPaint(&CCleanerDlg::OnPaint),
                                    OnWmQueryDragIcon(&CCleanerDlg::OnQueryDragIcon),
                                    OnBnClicked(IDC_START, &CCleanerDlg::OnBnClickedStart),
                                    OnBnClicked(IDC_SOURCE, &CCleanerDlg::OnBnClickedSource),
                                    OnBnClicked(IDC_DESTINATION, &CCleanerDlg::OnBnClickedDestination),
                                }};
    return map;
}

void CCleanerDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_EDIT_SOURCE, m_strSource);
    DDX_Text(pDX, IDC_EDIT_DEST, m_strDest);
}

BOOL CCleanerDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    // FALSE asks for the window's own copy of the system menu, which may be changed; TRUE would
    // reset it.
    if (CMenu* pSysMenu = GetSystemMenu(FALSE)) {
        CString strAboutMenu;
        strAboutMenu.LoadString(IDS_ABOUTBOX);
        if (!strAboutMenu.IsEmpty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
    }

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    return TRUE;  // the focus goes to the first control with a tab stop, "Close"
}

// No About box during a run: the run's progress window and boxes come over the main window.
void CCleanerDlg::OnSysCommand(UINT nID, LPARAM lParam) {
    // Windows uses the low four bits of the command for itself, so they are masked off before
    // comparing.
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        if (m_pRun) return;
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        CDialog::OnSysCommand(nID, lParam);
    }
}

void CCleanerDlg::OnPaint() {
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);

    // The icon in the middle of the client rectangle; the halves truncate toward zero.
    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    CRect rect;
    GetClientRect(&rect);
    // A client width of 40 and an icon of 32 give (40 - 32 + 1) / 2 = 4; a width of 30 gives -1 /
    // 2 = 0.
    const int x = (rect.Width() - cxIcon + 1) / 2;
    const int y = (rect.Height() - cyIcon + 1) / 2;
    dc.DrawIcon(x, y, m_hIcon);
}

HCURSOR CCleanerDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }

// Both fields are rewritten from the members: text typed into either is replaced.
void CCleanerDlg::OnBnClickedSource() {
    m_strSource = BrowseFolder();
    UpdateData(FALSE);
}

void CCleanerDlg::OnBnClickedDestination() {
    m_strDest = BrowseFolder();
    UpdateData(FALSE);
}

CString CCleanerDlg::BrowseFolder() { return AfxBrowseForFolder(*this, lorvane::res::kSelectFolderTitle); }

// Works on the members as they stand: text typed into the fields is not read back first.
void CCleanerDlg::OnBnClickedStart() {
    if (m_strSource.IsEmpty() || m_strDest.IsEmpty()) {
        AfxMessageBox(lorvane::res::kChooseBothFolders, MB_ICONINFORMATION, 0);
        return;
    }
    // Declared before run, and so destroyed after it: the progress window is given boxes, which
    // also tells the outcome below.
    RunMessageBoxes boxes(m_strSource.str());
    CRunProgressDlg run(m_strSource.str(), m_strDest.str(), boxes, this);
    EnableRunButtons(FALSE);
    // Set just before the modal loop, since the handlers that test it can be called from within
    // that loop.
    m_pRun = &run;
    run.DoModal();
    // run lives on this function's stack, so the pointer must not outlast it; while it is set,
    // closing would also be put off again.
    m_pRun = nullptr;
    boxes.runFinished(run.Summary());
    EnableRunButtons(TRUE);
    // The exchange clears the command, so it is sent once. With m_pRun null, OnOK or OnCancel now
    // goes on to close the window. Zero means no wish to close, as IDOK and IDCANCEL are both
    // nonzero.
    if (const int command = std::exchange(m_nCloseCommand, 0))
        SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<UINT>(command), BN_CLICKED));
}

void CCleanerDlg::OnOK() {
    if (!CloseAfterRun(IDOK)) CDialog::OnOK();
}

void CCleanerDlg::OnCancel() {
    if (!CloseAfterRun(IDCANCEL)) CDialog::OnCancel();
}

// Returns true when a run is on and the closing is put off, in which case the caller must not end
// the dialog. A second wish during the same run replaces the first.
bool CCleanerDlg::CloseAfterRun(int nCommand) {
    if (!m_pRun) return false;
    m_pRun->Stop();
    m_nCloseCommand = nCommand;
    return true;
}

void CCleanerDlg::EnableRunButtons(BOOL bEnable) {
    for (const int id : {IDC_START, IDC_SOURCE, IDC_DESTINATION}) EnableWindow(GetDlgItem(id), bEnable);
}
