// The application: runs the main window and ends when it closes.
#pragma once

#include "platform/afx_win_app.h"

class CCleanerApp : public CWinApp {
public:
    CCleanerApp();  // hands the layer the program's resources

    // Runs the main window modally; returns FALSE, so the program then ends.
    BOOL InitInstance() override;
};

extern CCleanerApp theApp;
