#include "afx_message_box.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>

namespace {

constexpr unsigned kIconBits = 0xF0;

QMessageBox::Icon iconOf(unsigned type) {
    switch (type & kIconBits) {
    case MB_ICONINFORMATION: return QMessageBox::Information;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    default: return QMessageBox::NoIcon;
    }
}

int ShowBox(const char* text, unsigned type) {
    QMessageBox box;
    box.setWindowTitle(QCoreApplication::applicationName());
    box.setTextFormat(Qt::PlainText);  // file names are shown as they are, never as markup
    box.setText(QString::fromLocal8Bit(text));
    box.setIcon(iconOf(type));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return IDOK;
}

}  // namespace

// Widgets live on the user-interface thread: another thread's box is shown there.
int AfxMessageBox(const char* text, unsigned type, unsigned /*helpContext: no help files here*/) {
    QCoreApplication* application = QCoreApplication::instance();
    if (QThread::currentThread() == application->thread()) return ShowBox(text, type);
    int result = IDOK;
    QMetaObject::invokeMethod(
        application, [&] { result = ShowBox(text, type); }, Qt::BlockingQueuedConnection);
    return result;
}
