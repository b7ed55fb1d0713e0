#include "cleaner_app.h"

#include "res/resources.h"
#include "ui/cleaner_dlg.h"

CCleanerApp theApp;

CCleanerApp::CCleanerApp() { AfxSetResourceHandle(&lorvane::res::moduleResources()); }

BOOL CCleanerApp::InitInstance() {
    // Nothing to register for the common controls, and no control container to enable:
    // every Qt widget is there once the Qt application exists.
    CWinApp::InitInstance();

    // Where per-user settings would go; the program keeps none.
    SetRegistryKey("Local AppWizard-Generated Applications");

    CCleanerDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    return FALSE;
}
