#include "cleaner_dlg.h"

#include "clean/folder_run.h"
#include "clean/image_cleaner.h"
#include "platform/afx_message_box.h"
#include "res/messages.h"

bool CCleanerDlg::CleanFile(const char* sourcePath, const char* destPath) {
    if (lorvane::cleanImage(sourcePath, destPath) == lorvane::CleanOutcome::Saved) return true;
    CString message;
    message.Format(res::kErrorSavingFile, destPath);
    AfxMessageBox(message, MB_OK, 0);
    return false;
}

void CCleanerDlg::OnBnClickedStart() {
    if (m_strSource.IsEmpty() || m_strDest.IsEmpty()) {
        AfxMessageBox(res::kChooseBothFolders, MB_ICONINFORMATION, 0);
        return;
    }
    const lorvane::FolderRunResult run = lorvane::runFolder(
        m_strSource.str(), m_strDest.str(),
        [this](const std::string& source, const std::string& dest) {
            return CleanFile(source.c_str(), dest.c_str());
        });
    CString message;
    message.Format(res::kDoneFilesModified, run.saved);
    AfxMessageBox(message, MB_ICONINFORMATION, 0);
}
