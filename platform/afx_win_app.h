// CWinApp: the program's one application object, and the start-up that runs it.
#pragma once

#include "afx_defs.h"

class CWnd;

class CWinApp {
public:
    // Registers this as the application object; there is one, in static storage. The
    // program's constructor hands the layer its resources (AfxSetResourceHandle).
    CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;
    virtual ~CWinApp();

    // Called once by the start-up, with the Qt application made; the program ends when it
    // returns (a dialog application has no message loop of its own).
    virtual BOOL InitInstance();

    // Icon resource id at every size it has, shared for the program's life; null if none.
    HICON LoadIcon(UINT nIDResource) const;

    CWnd* m_pMainWnd = nullptr;  // cleared when that window object goes

protected:
    // Names the organisation that per-user settings would be kept under.
    void SetRegistryKey(const char* lpszRegistryKey);
};

CWinApp* AfxGetApp();

// The start-up: makes the Qt application (which takes its name from the executable's file
// name and never sees the command line), calls InitInstance and returns the exit status.
// Without a display it prints string AFX_IDS_NO_DISPLAY and returns 1.
int AfxWinMain(int argc, char** argv);
