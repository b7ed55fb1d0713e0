/*
 * Paints icons through a QPainter opened on the window's widget, at the size the Qt style gives
 * for large icons.
 */
#include "afx_gdi.h"

#include "afx_wnd.h"

#include <QApplication>
#include <QIcon>
#include <QWidget>
#include <QStyle>

CPaintDC::CPaintDC(CWnd* pWnd) : painter_(pWnd->m_hWnd) {}

BOOL CPaintDC::DrawIcon(int x, int y, HICON hIcon) {
    if (!hIcon) return FALSE;
    hIcon->paint(&painter_, x, y, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
    return TRUE;
}

int GetSystemMetrics(int nIndex) {
    switch (nIndex) {
    case SM_CXICON:
    // One metric serves both, so width and height are equal.
    case SM_CYICON: return QApplication::style()->pixelMetric(QStyle::PM_LargeIconSize);
    }
    return 0;
}
