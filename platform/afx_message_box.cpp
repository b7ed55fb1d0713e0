#include "afx_message_box.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace {

constexpr unsigned kIconBits = 0xF0;

QMessageBox::Icon iconOf(unsigned type) {
    switch (type & kIconBits) {
    case MB_ICONINFORMATION: return QMessageBox::Information;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    default: return QMessageBox::NoIcon;
    }
}

}  // namespace

int AfxMessageBox(const char* text, unsigned type, unsigned /*helpContext: no help files here*/) {
    QMessageBox box;
    box.setWindowTitle(QCoreApplication::applicationName());
    box.setTextFormat(Qt::PlainText);  // file names are shown as they are, never as markup
    box.setText(QString::fromLocal8Bit(text));
    box.setIcon(iconOf(type));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return IDOK;
}
