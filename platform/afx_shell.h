// The folder chooser.
#pragma once

#include "afx_string.h"

class CWnd;

// Lets the user pick a folder over owner, with title above it; nothing is pre-selected
// and nothing of an earlier choice is kept. Returns the chosen folder's path exactly as
// the chooser gives it, or "" when the user cancels.
CString AfxBrowseForFolder(CWnd& owner, const char* title);
