// Numbers of the program's resources, commands and controls.
#pragma once

#include "platform/afx_defs.h"

enum : UINT {
    IDM_ABOUTBOX = 0x0010,  // window menu command: low four bits clear, below 0xF000
    IDD_ABOUTBOX = 100,
    IDS_ABOUTBOX = 101,
    IDD_CLEANER_DIALOG = 102,
    IDD_RUN_PROGRESS = 103,
    IDR_MAINFRAME = 128,
};

enum : int {
    IDC_SOURCE = 1000,
    IDC_EDIT_SOURCE = 1001,
    IDC_DESTINATION = 1002,
    IDC_EDIT_DEST = 1003,
    IDC_START = 1004,
    IDC_PROGRESS_FILE = 1005,
    IDC_PROGRESS_BAR = 1006,
    IDC_PROGRESS_COUNT = 1007,
    IDC_PROGRESS_TIME_LEFT = 1008,
};
