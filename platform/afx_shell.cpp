#include "afx_shell.h"

#include "afx_wnd.h"

#include <QDir>
#include <QFileDialog>

CString AfxBrowseForFolder(CWnd& owner, const char* title) {
    // Qt's own chooser, the same on every desktop; it starts in the home folder each time.
    QFileDialog chooser(owner.m_hWnd, QString::fromLocal8Bit(title), QDir::homePath());
    chooser.setFileMode(QFileDialog::Directory);
    chooser.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return {};
    return chooser.selectedFiles().constFirst().toLocal8Bit().toStdString();
}
