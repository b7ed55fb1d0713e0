/*
 * Starts the program around one CWinApp object, which records itself in theApplication when
 * constructed. AfxWinMain checks for a display, makes the QApplication and then calls that
 * object's InitInstance, so the object must exist before AfxWinMain runs.
 */
#include "afx_win_app.h"

#include "afx_icon.h"
#include "afx_resources.h"

#include <QApplication>
#include <QFileInfo>

#include <cstdio>

namespace {

CWinApp* theApplication = nullptr;

// Asked before QApplication is made, because Qt aborts the process when it can't reach a display.
// A variable set but empty counts as unset.
bool HasDisplay() {
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
           !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace

CWinApp::CWinApp() { theApplication = this; }

CWinApp::~CWinApp() { theApplication = nullptr; }

BOOL CWinApp::InitInstance() { return TRUE; }

HICON CWinApp::LoadIcon(UINT nIDResource) const { return AfxLoadIcon(nIDResource); }

void CWinApp::SetRegistryKey(const char* lpszRegistryKey) {
    QCoreApplication::setOrganizationName(QString::fromLocal8Bit(lpszRegistryKey));
}

CWinApp* AfxGetApp() { return theApplication; }

int AfxWinMain(int argc, char** argv) {
    const QString name = QFileInfo(QString::fromLocal8Bit(argc > 0 ? argv[0] : "")).fileName();
    if (!HasDisplay()) {
        if (const char* noDisplay = AfxFindString(AFX_IDS_NO_DISPLAY))
            std::fprintf(stderr, noDisplay, name.toLocal8Bit().constData());
        return 1;
    }
    // Qt sees only the program's name, so it takes none of the arguments as its own options.
    // QApplication keeps references to both variables, which must outlive it.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication application(qtArgc, qtArgv);
    if (HINSTANCE resources = AfxGetResourceHandle())
        QApplication::setApplicationVersion(resources->version.productVersion);
    // A dialog application returns FALSE and has no message loop to run afterwards.
    AfxGetApp()->InitInstance();
    return 0;
}
