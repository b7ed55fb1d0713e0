/*
 * Polls from a timer for a modal or popup window, because the call that opens one blocks in that
 * window's own event loop, where timers still fire. Poll hands the first new window to act_ and
 * closes it if it is still open; CloseEverything takes over when the deadline passes.
 */
#include "window_watcher.h"

#include <QApplication>
#include <QtTest>

namespace {

constexpr int kDeadlineMs = 60000;

}  // namespace

WindowWatcher::WindowWatcher(Kind kind, std::function<void(QWidget&)> act)
    : kind_(kind), act_(std::move(act)), before_(OpenWindow()) {
    poll_.setInterval(5);
    connect(&poll_, &QTimer::timeout, this, &WindowWatcher::Poll);
    poll_.start();
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, &WindowWatcher::CloseEverything);
    deadline_.start(kDeadlineMs);
}

QWidget* WindowWatcher::OpenWindow() const {
    return kind_ == Modal ? QApplication::activeModalWidget() : QApplication::activePopupWidget();
}

void WindowWatcher::Poll() {
    QPointer<QWidget> window = OpenWindow();
    if (!window || window == before_ || !window->isVisible()) return;
    // Stopped before the act, which may run an event loop itself and would otherwise be entered a
    // second time.
    poll_.stop();
    if (kind_ == Modal && !QTest::qWaitForWindowActive(window)) return CloseEverything();
    act_(*window);
    acted_ = true;
    // The act may have closed the window or even deleted it; the QPointer is null in that case.
    if (window && window->isVisible()) {
        leftOpen_ = true;
        window->close();
    }
    deadline_.stop();
}

void WindowWatcher::CloseEverything() {
    timedOut_ = true;
    poll_.stop();
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    // Closing one dialog uncovers the one below, so this repeats until none is visible.
    for (QWidget* modal; (modal = QApplication::activeModalWidget()) && modal->isVisible();) {
        modal->close();
        if (modal->isVisible()) modal->hide();  // one that refuses to close
    }
}
