#include "dialog_controls.h"

#include "afx_gdi.h"
#include "afx_icon.h"

#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace {

// Without SS_NOPREFIX a static's "&" marks a mnemonic and "&&" stands for one "&".
QString StaticText(const DialogItemTemplate& item) {
    QString text = QString::fromLocal8Bit(item.text);
    if (item.style & SS_NOPREFIX) return text;
    QString shown;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        shown += text[i];
    }
    return shown;
}

QWidget* CreateButton(const DialogItemTemplate& item, QWidget* dialog) {
    auto* button = new QPushButton(QString::fromLocal8Bit(item.text), dialog);
    // Only BS_DEFPUSHBUTTON makes a default button; Qt's dialogs would make every button one.
    button->setAutoDefault(false);
    button->setDefault((item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
    return button;
}

QWidget* CreateEdit(const DialogItemTemplate& item, QWidget* dialog) {
    // A line edit has a border and scrolls sideways as the text grows (ES_AUTOHSCROLL).
    return new QLineEdit(QString::fromLocal8Bit(item.text), dialog);
}

QWidget* CreateStatic(const DialogItemTemplate& item, QWidget* dialog) {
    auto* label = new QLabel(dialog);
    if ((item.style & SS_TYPEMASK) == SS_ICON) {
        if (HICON icon = AfxLoadIcon(item.iconId)) {
            const int size = GetSystemMetrics(SM_CXICON);
            label->setPixmap(icon->pixmap(size, size));
        }
        return label;
    }
    label->setText(StaticText(item));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

// A bar without a text, from 0 to 100, at 0.
QWidget* CreateProgress(QWidget* dialog) {
    auto* bar = new QProgressBar(dialog);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
}

QWidget* CreateControl(const DialogItemTemplate& item, QWidget* dialog) {
    switch (item.windowClass) {
    case DialogItemClass::Button: return CreateButton(item, dialog);
    case DialogItemClass::Edit: return CreateEdit(item, dialog);
    case DialogItemClass::Static: return CreateStatic(item, dialog);
    case DialogItemClass::Progress: return CreateProgress(dialog);
    }
    return nullptr;
}

}  // namespace

QWidget* CreateDialogControl(const DialogItemTemplate& item, const DialogBaseUnits& base,
                             QWidget* dialog) {
    QWidget* control = CreateControl(item, dialog);
    control->setObjectName(QString::number(item.id));
    QRect rect = MapDialogRect(base, item.x, item.y, item.cx, item.cy);
    // An icon static takes the size of its icon.
    if (item.windowClass == DialogItemClass::Static && (item.style & SS_TYPEMASK) == SS_ICON)
        rect.setSize(QSize(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)));
    control->setGeometry(rect);
    if (!(item.style & WS_TABSTOP) && control->focusPolicy() != Qt::NoFocus)
        control->setFocusPolicy(Qt::ClickFocus);
    return control;
}
