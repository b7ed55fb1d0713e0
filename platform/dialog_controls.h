// The controls of a dialog template as Qt widgets.
#pragma once

#include "afx_resources.h"
#include "dialog_units.h"

class QWidget;

// Creates the control of item inside dialog, placed and styled as the template says and
// named after its id (see CWnd::GetDlgItem).
QWidget* CreateDialogControl(const DialogItemTemplate& item, const DialogBaseUnits& base,
                             QWidget* dialog);
