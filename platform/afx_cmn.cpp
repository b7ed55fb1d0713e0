/*
 * Passes the range and position on to the QProgressBar behind the handle, which must be one for
 * Bar's cast.
 */
#include "afx_cmn.h"

#include <QProgressBar>

namespace {

QProgressBar& Bar(HWND hWnd) { return *static_cast<QProgressBar*>(hWnd); }

}  // namespace

void CProgressCtrl::SetRange32(int nLower, int nUpper) { Bar(m_hWnd).setRange(nLower, nUpper); }

int CProgressCtrl::SetPos(int nPos) {
    const int before = Bar(m_hWnd).value();
    Bar(m_hWnd).setValue(nPos);
    return before;
}
