#include "run_progress_dlg.h"

#include "platform/afx_cmn.h"
#include "res/window_texts.h"
#include "res/resource.h"

namespace {

constexpr UINT WM_RUN_FINISHED = WM_APP + 1;
constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT kRefreshMs = 100;
constexpr double kShowAfterSeconds = 0.5;

}  // namespace

CRunProgressDlg::CRunProgressDlg(std::string source, std::string dest,
                                 lorvane::RunObserver& report, CWnd* pParent)
    : CDialog(IDD_RUN_PROGRESS, pParent), m_strSource(std::move(source)),
      m_strDest(std::move(dest)), m_progress(report) {}

// Only when the window could not be made does the run get here unended.
CRunProgressDlg::~CRunProgressDlg() {
    if (!m_thread.joinable()) return;
    Stop();
    m_thread.join();
}

const MessageMap& CRunProgressDlg::GetMessageMap() const {
    static const MessageMap map{&CDialog::GetMessageMap(),
                                {
                                    OnWmTimer(&CRunProgressDlg::OnTimer),
                                    OnMessage(WM_RUN_FINISHED, &CRunProgressDlg::OnRunFinished),
                                }};
    return map;
}

BOOL CRunProgressDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    ShowWindow(SW_HIDE);
    m_started = std::chrono::steady_clock::now();
    SetTimer(kRefreshTimer, kRefreshMs);
    m_thread = std::thread([this] {
        lorvane::RunOptions options;
        options.jobs = lorvane::onlineProcessors();
        options.stop = &m_bStop;
        m_summary = lorvane::runFolder(m_strSource, m_strDest, options, m_progress);
        PostMessage(WM_RUN_FINISHED);
    });
    return TRUE;
}

void CRunProgressDlg::Stop() {
    m_bStop = true;
    EnableWindow(GetDlgItem(IDCANCEL), FALSE);
}

void CRunProgressDlg::OnCancel() { Stop(); }

// Shown once the run has taken long enough, but never over a box the run waits for: the box
// would be left under a window that blocks it.
void CRunProgressDlg::OnTimer(UINT_PTR /*nIDEvent*/) {
    const RunProgress::Snapshot progress = m_progress.snapshot();
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
    if (!m_bShown) {
        if (elapsed < kShowAfterSeconds || progress.reporting) return;
        ShowWindow(SW_SHOW);
        m_bShown = true;
    }
    ShowProgress(progress, elapsed);
}

void CRunProgressDlg::ShowProgress(const RunProgress::Snapshot& progress, double elapsedSeconds) {
    const std::string file = m_bStop                         ? lorvane::res::kStopping
                             : progress.fileInHand.empty() ? std::string()
                                                           : lorvane::res::cleaningFile(progress.fileInHand);
    const auto left = m_bStop ? std::nullopt
                              : lorvane::secondsLeft(progress.done, progress.total, elapsedSeconds);
    SetDlgItemText(IDC_PROGRESS_FILE, file.c_str());
    SetDlgItemText(IDC_PROGRESS_COUNT, lorvane::res::filesDoneOfTotal(progress.done, progress.total).c_str());
    SetDlgItemText(IDC_PROGRESS_TIME_LEFT, left ? lorvane::res::timeLeft(*left).c_str() : "");
    CProgressCtrl bar(GetDlgItem(IDC_PROGRESS_BAR));
    bar.SetRange32(0, static_cast<int>(progress.total));
    bar.SetPos(static_cast<int>(progress.done));
}

LRESULT CRunProgressDlg::OnRunFinished(WPARAM, LPARAM) {
    m_thread.join();
    KillTimer(kRefreshTimer);
    EndDialog(IDOK);
    return 0;
}
