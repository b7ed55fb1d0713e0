// Records every message box shown while it lives, and closes each one with OK.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QTimer>

#include <functional>
#include <vector>

struct ShownMessageBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon;
    Qt::TextFormat format;
};

class MessageBoxLog : public QObject {
public:
    // onShown runs while each box is still open, before it is closed.
    explicit MessageBoxLog(std::function<void(const ShownMessageBox&)> onShown = {});

    const std::vector<ShownMessageBox>& boxes() const { return boxes_; }
    QStringList texts() const;

private:
    void closeOpenBox();

    std::function<void(const ShownMessageBox&)> onShown_;
    std::vector<ShownMessageBox> boxes_;
    QTimer poll_;
};
