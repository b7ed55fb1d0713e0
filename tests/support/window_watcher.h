// Acts on a window that runs its own event loop (a modal dialog, a popup menu) from inside
// that loop, and leaves it closed, so the call that opened it returns. A deadline closes
// every window if the act doesn't end in time, so a test fails instead of hanging.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class WindowWatcher : public QObject {
public:
    enum Kind { Modal, Popup };

    // act runs once, on the first modal dialog (or popup) to open that is not the one
    // open when the watcher is made; for a dialog, once it is the active window.
    WindowWatcher(Kind kind, std::function<void(QWidget&)> act);

    bool acted() const { return acted_; }        // act ran to its end
    bool leftOpen() const { return leftOpen_; }  // and the watcher had to close the window
    bool timedOut() const { return timedOut_; }

private:
    QWidget* OpenWindow() const;
    void Poll();
    void CloseEverything();

    Kind kind_;
    std::function<void(QWidget&)> act_;
    QPointer<QWidget> before_;
    QTimer poll_;
    QTimer deadline_;
    bool acted_ = false;
    bool leftOpen_ = false;
    bool timedOut_ = false;
};
