// Modal message boxes captioned with the application's name.
#pragma once

#include "afx_defs.h"

enum : unsigned {
    MB_OK = 0x00000000,
    MB_ICONEXCLAMATION = 0x00000030,
    MB_ICONINFORMATION = 0x00000040,
};

// Shows text in a modal box with an OK button (and the information icon for
// MB_ICONINFORMATION, the warning icon for MB_ICONEXCLAMATION), captioned with the application's name, which is the executable's
// file name; returns IDOK once the user has closed it. Callable from any thread: the box is
// shown on the user-interface thread, and the calling thread waits until it is closed.
int AfxMessageBox(const char* text, unsigned type = MB_OK, unsigned helpContext = 0);
