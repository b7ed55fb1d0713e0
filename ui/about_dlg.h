// The About box: the icon, the name with its version, the rights notice and OK.
#pragma once

#include "platform/afx_dialog.h"

class CAboutDlg : public CDialog {
public:
    CAboutDlg();
};
