/*
 * A 5 ms timer looks for an active modal message box, records it, calls the callback and closes
 * it. The timer also fires in the box's own event loop, so code blocked in exec() can go on.
 */
#include "message_box_log.h"

#include <QAbstractButton>
#include <QApplication>

MessageBoxLog::MessageBoxLog(std::function<void(const ShownMessageBox&)> onShown)
    : onShown_(std::move(onShown)) {
    poll_.setInterval(5);
    connect(&poll_, &QTimer::timeout, this, &MessageBoxLog::closeOpenBox);
    poll_.start();
}

QStringList MessageBoxLog::texts() const {
    QStringList texts;
    for (const ShownMessageBox& box : boxes_) texts << box.text;
    return texts;
}

void MessageBoxLog::closeOpenBox() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    boxes_.push_back({box->windowTitle(), box->text(), box->icon(), box->textFormat()});
    if (onShown_) onShown_(boxes_.back());
    // Without an OK button the box is rejected.
    if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->click();
    else box->reject();
}
