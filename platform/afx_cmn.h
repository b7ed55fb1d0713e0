// Common controls: the progress bar of a dialog.
#pragma once

#include "afx_defs.h"

class CProgressCtrl {
public:
    explicit CProgressCtrl(HWND hWnd) : m_hWnd(hWnd) {}  // a Progress item of a dialog

    void SetRange32(int nLower, int nUpper);
    int SetPos(int nPos);  // returns the position before

    HWND m_hWnd;
};
