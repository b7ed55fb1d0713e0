// Painting: a paint device context on a window, icons drawn into it, system metrics.
#pragma once

#include "afx_defs.h"

#include <QPainter>

class CWnd;

class CPaintDC {
public:
    explicit CPaintDC(CWnd* pWnd);  // only while the window handles WM_PAINT
    HDC GetSafeHdc() { return &painter_; }
    // Draws hIcon at its standard size (SM_CXICON x SM_CYICON) with its top left at x, y.
    BOOL DrawIcon(int x, int y, HICON hIcon);

private:
    QPainter painter_;
};

// SM_CXICON and SM_CYICON: the standard icon size; 0 for anything else.
int GetSystemMetrics(int nIndex);
