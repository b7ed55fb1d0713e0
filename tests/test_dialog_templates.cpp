// Both dialog templates as Qt lays them out: dialog units become pixels through the base
// units of the pinned dialog font.
#include "app/about_dlg.h"
#include "res/resource.h"
#include "support/window_watcher.h"
#include "ui/cleaner_dlg.h"

#include <QFontInfo>
#include <QtTest>

#include <memory>

namespace {

struct Layout {
    QString fontFamily;
    QSize clientSize;
    bool resizable = true;
    QList<QRect> controls;  // in template order
};

Layout layoutOf(CDialog& dialog) {
    Layout layout;
    WindowWatcher watcher(WindowWatcher::Modal, [&](QWidget& window) {
        layout.fontFamily = QFontInfo(window.font()).family();
        layout.clientSize = window.size();
        layout.resizable = window.minimumSize() != window.maximumSize();
        for (QObject* child : window.children())
            if (auto* control = qobject_cast<QWidget*>(child); control && !control->isWindow())
                layout.controls << control->geometry();
    });
    dialog.DoModal();
    return layout;
}

}  // namespace

class DialogTemplatesTest : public QObject {
    Q_OBJECT

private slots:
    // DejaVu Sans 8 pt at 96 dpi: a-z and A-Z are 353 px wide, so the horizontal base unit
    // is (353 / 26 + 1) / 2 = 7; the font is 13 px high. x = x * 7 / 4, y = y * 13 / 8,
    // each rounded.
    void controlsArePlacedInPixelsOfThePinnedFont_data() {
        QTest::addColumn<bool>("aboutBox");
        QTest::addColumn<QSize>("clientSize");
        QTest::addColumn<QList<QRect>>("controls");
        QTest::newRow("main window")
            << false << QSize(385, 128)
            << QList<QRect>{{186, 75, 88, 23},  {12, 11, 88, 23},  {110, 11, 259, 23},
                                  {12, 37, 88, 23},   {110, 37, 259, 23}, {82, 75, 88, 23}};
        QTest::newRow("About box")
            << true << QSize(411, 89)
            << QList<QRect>{{19, 28, 32, 32},  // the icon, at its own size
                                  {70, 16, 208, 13}, {70, 41, 208, 13}, {312, 11, 88, 26}};
    }
    void controlsArePlacedInPixelsOfThePinnedFont() {
        QFETCH(bool, aboutBox);
        QFETCH(QSize, clientSize);
        QFETCH(QList<QRect>, controls);
        std::unique_ptr<CDialog> dialog;
        if (aboutBox) dialog = std::make_unique<CAboutDlg>();
        else dialog = std::make_unique<CCleanerDlg>();
        const Layout layout = layoutOf(*dialog);
        QCOMPARE(layout.fontFamily, "DejaVu Sans");
        QCOMPARE(layout.clientSize, clientSize);
        QVERIFY(!layout.resizable);
        QCOMPARE(layout.controls, controls);
    }
};

QTEST_MAIN(DialogTemplatesTest)
#include "test_dialog_templates.moc"
