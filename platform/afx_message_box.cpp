#include "afx_message_box.h"

#include <QCoreApplication>
#include <QMessageBox>

int AfxMessageBox(const char* text, unsigned type, unsigned /*helpContext: no help files here*/) {
    QMessageBox box;
    box.setWindowTitle(QCoreApplication::applicationName());
    box.setTextFormat(Qt::PlainText);  // file names are shown as they are, never as markup
    box.setText(QString::fromLocal8Bit(text));
    box.setIcon((type & MB_ICONINFORMATION) ? QMessageBox::Information : QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return IDOK;
}
