// The dialog templates, string table, icon and version of Lorvane.
#include "resources.h"

#include "resource.h"
#include "texts/version.h"
#include "about_version.h"

namespace lorvane::res {
namespace {

constexpr DialogItemClass Button = DialogItemClass::Button;
constexpr DialogItemClass Edit = DialogItemClass::Edit;
constexpr DialogItemClass Static = DialogItemClass::Static;
constexpr DialogItemClass Progress = DialogItemClass::Progress;

// Without BS_DEFPUSHBUTTON none of these is a default button: Enter presses the focused one or, if
// no button has the focus, sends IDOK.
constexpr DWORD kPushButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
// QLineEdit brings its own border and scrolling; WS_TABSTOP is what keeps the field reachable with
// Tab.
constexpr DWORD kFolderEdit = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL;

// Shared by the About box and the version record. An "&" in it would be taken as a mnemonic mark
// in the About box, whose static lacks SS_NOPREFIX.
constexpr char kRightsNotice[] = "Copyright (C) The Lorvane authors";

// Positions and sizes are in dialog units. The icon's 20 by 20 is overridden, as
// CreateDialogControl gives an icon static the system icon size. The three statics share
// IDC_STATIC, so GetDlgItem can't tell them apart.
DialogTemplate AboutBox() {
    return {IDD_ABOUTBOX, 235, 55,
            DS_SETFONT | DS_MODALFRAME | DS_FIXEDSYS | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0,
            "About Lorvane", "MS Shell Dlg", 8,
            {
                // id, class, text, icon, x, y, width, height, style
                {IDC_STATIC, Static, "", IDR_MAINFRAME, 11, 17, 20, 20,
                 WS_CHILD | WS_VISIBLE | SS_ICON},
                {IDC_STATIC, Static, res::kAboutVersion, 0, 40, 10, 119, 8,
                 WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT | SS_NOPREFIX},
                {IDC_STATIC, Static, kRightsNotice, 0, 40, 25, 119, 8,
                 WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT},
                {IDOK, Button, "OK", 0, 178, 7, 50, 16,
                 WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON},
            }};
}

// The rows are in tab order. Close comes first and is a tab stop, so
// DialogWindow::FocusFirstTabStop puts the focus there; moving a row can change both. With the
// focus in an edit, Enter sends IDOK, which is Close's command too.
DialogTemplate CleanerDialog() {
    return {IDD_CLEANER_DIALOG, 220, 79,
            DS_SETFONT | DS_MODALFRAME | DS_FIXEDSYS | WS_POPUP | WS_VISIBLE | WS_CAPTION |
                WS_SYSMENU,
            WS_EX_APPWINDOW, "Lorvane", "MS Shell Dlg", 8,
            {
                // id, class, text, icon, x, y, width, height, style
                {IDOK, Button, "Close", 0, 106, 46, 50, 14, kPushButton},
                {IDC_SOURCE, Button, "Source...", 0, 7, 7, 50, 14, kPushButton},
                {IDC_EDIT_SOURCE, Edit, "", 0, 63, 7, 148, 14, kFolderEdit},
                {IDC_DESTINATION, Button, "Destination...", 0, 7, 23, 50, 14, kPushButton},
                {IDC_EDIT_DEST, Edit, "", 0, 63, 23, 148, 14, kFolderEdit},
                {IDC_START, Button, "Start", 0, 47, 46, 50, 14, kPushButton},
            }};
}

// Shown over the main window while a run goes on; the close box and Esc are "Stop" too.
DialogTemplate RunProgress() {
    constexpr DWORD kLine = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
    // Stop carries IDCANCEL, the command that Esc and the close box send as well, so one handler
    // serves all three. The bar, the time and the button end at 213 (7 + 206, 113 + 100, 163 +
    // 50), 7 units short of the width of 220.
    return {IDD_RUN_PROGRESS, 220, 71,
            DS_SETFONT | DS_MODALFRAME | DS_FIXEDSYS | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0,
            "Lorvane", "MS Shell Dlg", 8,
            {
                // id, class, text, icon, x, y, width, height, style
                {IDC_PROGRESS_FILE, Static, "", 0, 7, 7, 206, 8, kLine},
                {IDC_PROGRESS_BAR, Progress, "", 0, 7, 19, 206, 10, WS_CHILD | WS_VISIBLE | WS_BORDER},
                {IDC_PROGRESS_COUNT, Static, "", 0, 7, 34, 100, 8, kLine},
                {IDC_PROGRESS_TIME_LEFT, Static, "", 0, 113, 34, 100, 8, kLine},
                {IDCANCEL, Button, "Stop", 0, 163, 50, 50, 14, kPushButton},
            }};
}

VersionResource Version() {
    return {texts::kVersion, texts::kVersion,
            {
                {"CompanyName", "The Lorvane authors"},
                {"FileDescription", "Cleans folders of DICOM images"},
                {"FileVersion", texts::kVersion},
                {"InternalName", "Lorvane"},
                {"LegalCopyright", kRightsNotice},
                {"OriginalFilename", "Lorvane"},
                {"ProductName", "Lorvane"},
                {"ProductVersion", texts::kVersion},
            }};
}

}  // namespace

const ModuleResources& moduleResources() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const ModuleResources resources{
        {AboutBox(), CleanerDialog(), RunProgress()},
        {
            {IDS_ABOUTBOX, "&About Lorvane..."},
            {AFX_IDS_NO_DISPLAY, "%s: no display to open the window on (DISPLAY is not set); "
                                 "run it on a desktop, or under xvfb-run.\n"},
        },
        {{IDR_MAINFRAME, ":/res/lorvane.ico"}},
        Version(),
    };
    return resources;
}

}  // namespace lorvane::res
