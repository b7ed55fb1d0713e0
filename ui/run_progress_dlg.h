// A folder run on a thread of its own, with a progress window over the main window. The
// window stays hidden for the first half second, so a short run shows none; "Stop", Esc and
// its close box stop starting new files. The window ends with the run.
#pragma once

#include "run_progress.h"

#include "clean/folder_run.h"
#include "platform/afx_dialog.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

class CRunProgressDlg : public CDialog {
public:
    // Each finished file is passed on to report on the run's thread, which waits for it.
    CRunProgressDlg(std::string source, std::string dest, lorvane::RunObserver& report,
                    CWnd* pParent);
    ~CRunProgressDlg() override;

    // Files in hand finish; no further file starts.
    void Stop();
    // Once DoModal has returned.
    const lorvane::RunSummary& Summary() const { return m_summary; }

protected:
    BOOL OnInitDialog() override;  // starts the run, hidden
    void OnCancel() override;      // Stop
    const MessageMap& GetMessageMap() const override;

    void OnTimer(UINT_PTR nIDEvent);
    LRESULT OnRunFinished(WPARAM wParam, LPARAM lParam);

private:
    void ShowProgress(const RunProgress::Snapshot& progress, double elapsedSeconds);

    std::string m_strSource;
    std::string m_strDest;
    RunProgress m_progress;
    std::atomic<bool> m_bStop{false};
    lorvane::RunSummary m_summary;
    std::thread m_thread;
    std::chrono::steady_clock::time_point m_started;
    bool m_bShown = false;
};
