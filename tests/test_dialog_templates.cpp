// The dialog templates as Qt lays them out: dialog units become pixels through the base
// units of the pinned dialog font.
#include "platform/afx_dialog.h"
#include "res/resource.h"
#include "support/window_watcher.h"

#include <QFontInfo>
#include <QtTest>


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
        QTest::addColumn<UINT>("id");
        QTest::addColumn<QSize>("clientSize");
        QTest::addColumn<QList<QRect>>("controls");
        QTest::newRow("main window")
            << UINT(IDD_CLEANER_DIALOG) << QSize(385, 128)
            << QList<QRect>{{186, 75, 88, 23},  {12, 11, 88, 23},  {110, 11, 259, 23},
                                  {12, 37, 88, 23},   {110, 37, 259, 23}, {82, 75, 88, 23}};
        QTest::newRow("About box")
            << UINT(IDD_ABOUTBOX) << QSize(411, 89)
            << QList<QRect>{{19, 28, 32, 32},  // the icon, at its own size
                                  {70, 16, 208, 13}, {70, 41, 208, 13}, {312, 11, 88, 26}};
        QTest::newRow("progress window")
            << UINT(IDD_RUN_PROGRESS) << QSize(385, 115)
            << QList<QRect>{{12, 11, 361, 13}, {12, 31, 361, 16}, {12, 55, 175, 13},
                                  {198, 55, 175, 13}, {285, 81, 88, 23}};
    }
    void controlsArePlacedInPixelsOfThePinnedFont() {
        QFETCH(UINT, id);
        QFETCH(QSize, clientSize);
        QFETCH(QList<QRect>, controls);
        CDialog dialog(id);
        const Layout layout = layoutOf(dialog);
        QCOMPARE(layout.fontFamily, "DejaVu Sans");
        QCOMPARE(layout.clientSize, clientSize);
        QVERIFY(!layout.resizable);
        QCOMPARE(layout.controls, controls);
    }
};

QTEST_MAIN(DialogTemplatesTest)
#include "test_dialog_templates.moc"
