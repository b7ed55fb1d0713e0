// The main window: two folders and the batch run that cleans one into the other.
#pragma once

#include "platform/afx_string.h"

class CCleanerDlg {
public:
    CString m_strSource;  // source folder, as last chosen
    CString m_strDest;    // destination folder, as last chosen

    // Cleans one file; shows "Error saving file: <destination>" and returns false if the
    // cleaned copy couldn't be written.
    bool CleanFile(const char* sourcePath, const char* destPath);

    // The "Start" button: cleans every "*.ima" entry of m_strSource into m_strDest and
    // reports how many files were written.
    void OnBnClickedStart();
};
