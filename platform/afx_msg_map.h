// Message maps: each window class lists the messages it handles and chains to its base's
// list; a message nobody lists gets the default handling.
#pragma once

#include "afx_defs.h"

#include <functional>
#include <vector>

class CWnd;

struct MessageMapEntry {
    UINT message;
    UINT code;  // WM_COMMAND only: the notification code
    UINT id;    // WM_COMMAND only: the control or command id
    std::function<LRESULT(CWnd&, WPARAM, LPARAM)> handler;

    bool Matches(UINT msg, WPARAM wParam) const {
        return msg == message &&
               (msg != WM_COMMAND || (HIWORD(wParam) == code && LOWORD(wParam) == (id & 0xFFFFu)));
    }
};

struct MessageMap {
    const MessageMap* base;
    std::vector<MessageMapEntry> entries;
};

template <class Wnd>
MessageMapEntry OnWmSysCommand(void (Wnd::*handler)(UINT, LPARAM)) {
    return {WM_SYSCOMMAND, 0, 0, [handler](CWnd& wnd, WPARAM wParam, LPARAM lParam) {
                (static_cast<Wnd&>(wnd).*handler)(static_cast<UINT>(wParam), lParam);
                return LRESULT{0};
            }};
}

template <class Wnd>
MessageMapEntry OnWmPaint(void (Wnd::*handler)()) {
    return {WM_PAINT, 0, 0, [handler](CWnd& wnd, WPARAM, LPARAM) {
                (static_cast<Wnd&>(wnd).*handler)();
                return LRESULT{0};
            }};
}

template <class Wnd>
MessageMapEntry OnWmQueryDragIcon(HCURSOR (Wnd::*handler)()) {
    return {WM_QUERYDRAGICON, 0, 0, [handler](CWnd& wnd, WPARAM, LPARAM) {
                return reinterpret_cast<LRESULT>((static_cast<Wnd&>(wnd).*handler)());
            }};
}

// wParam: the timer's id.
template <class Wnd>
MessageMapEntry OnWmTimer(void (Wnd::*handler)(UINT_PTR)) {
    return {WM_TIMER, 0, 0, [handler](CWnd& wnd, WPARAM wParam, LPARAM) {
                (static_cast<Wnd&>(wnd).*handler)(wParam);
                return LRESULT{0};
            }};
}

// A message of the program's own, WM_APP or above.
template <class Wnd>
MessageMapEntry OnMessage(UINT message, LRESULT (Wnd::*handler)(WPARAM, LPARAM)) {
    return {message, 0, 0, [handler](CWnd& wnd, WPARAM wParam, LPARAM lParam) {
                return (static_cast<Wnd&>(wnd).*handler)(wParam, lParam);
            }};
}

// A command: a button's click, or a key or menu entry that stands for one.
template <class Wnd>
MessageMapEntry OnBnClicked(UINT id, void (Wnd::*handler)()) {
    return {WM_COMMAND, BN_CLICKED, id, [handler](CWnd& wnd, WPARAM, LPARAM) {
                (static_cast<Wnd&>(wnd).*handler)();
                return LRESULT{0};
            }};
}
