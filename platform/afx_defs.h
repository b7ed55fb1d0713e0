// Types, messages, commands and styles of the framework layer, with their Windows values.
#pragma once

#include <cstdint>

class QIcon;
class QPainter;
class QWidget;

using UINT = unsigned int;
using DWORD = std::uint32_t;
using BOOL = int;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
using UINT_PTR = std::uintptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// Handles are the Qt objects behind them.
using HWND = QWidget*;
using HICON = const QIcon*;  // shared resource icons; windows never destroy them
using HCURSOR = HICON;
using HDC = QPainter*;

enum : int { IDOK = 1, IDCANCEL = 2, IDC_STATIC = -1 };

enum : UINT {
    WM_PAINT = 0x000F,
    WM_ICONERASEBKGND = 0x0027,
    WM_QUERYDRAGICON = 0x0037,
    WM_COMMAND = 0x0111,
    WM_SYSCOMMAND = 0x0112,
    WM_TIMER = 0x0113,
    WM_APP = 0x8000,  // from here up: messages of the program's own
};
enum : UINT { BN_CLICKED = 0 };
enum : UINT { SC_CLOSE = 0xF060, SC_KEYMENU = 0xF100 };
enum : UINT { MF_STRING = 0x0000, MF_SEPARATOR = 0x0800 };
enum : int { SM_CXICON = 11, SM_CYICON = 12 };
enum : int { SW_HIDE = 0, SW_SHOW = 5 };

enum : DWORD {
    WS_POPUP = 0x80000000,
    WS_CHILD = 0x40000000,
    WS_VISIBLE = 0x10000000,
    WS_CAPTION = 0x00C00000,
    WS_BORDER = 0x00800000,
    WS_SYSMENU = 0x00080000,
    WS_GROUP = 0x00020000,
    WS_TABSTOP = 0x00010000,
    WS_EX_APPWINDOW = 0x00040000,
    DS_FIXEDSYS = 0x0008,
    DS_SETFONT = 0x0040,
    DS_MODALFRAME = 0x0080,
    BS_DEFPUSHBUTTON = 0x0001,
    BS_TYPEMASK = 0x000F,
    ES_LEFT = 0x0000,
    ES_AUTOHSCROLL = 0x0080,
    SS_LEFT = 0x0000,
    SS_ICON = 0x0003,
    SS_TYPEMASK = 0x001F,
    SS_NOPREFIX = 0x0080,
};

constexpr WPARAM MAKEWPARAM(UINT low, UINT high) {
    return (low & 0xFFFFu) | ((high & 0xFFFFu) << 16);
}
constexpr UINT LOWORD(WPARAM value) { return value & 0xFFFFu; }
constexpr UINT HIWORD(WPARAM value) { return (value >> 16) & 0xFFFFu; }
