// The application icon: nine images, each shown with the transparency of its mask.
#include "platform/afx_icon.h"
#include "res/resource.h"
#include "res/resources.h"

#include <QIcon>
#include <QtTest>

namespace {

// The mask of an image: true where it is transparent.
std::vector<bool> transparency(const QImage& image) {
    std::vector<bool> mask;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) mask.push_back(qAlpha(image.pixel(x, y)) == 0);
    return mask;
}

}  // namespace

class IconTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { AfxSetResourceHandle(&lorvane::res::moduleResources()); }

    void holdsNineImagesEachWithItsMask() {
        const std::vector<IconImage> images = AfxLoadIconImages(IDR_MAINFRAME);
        QList<QPair<int, int>> sizesAndDepths;
        for (const IconImage& image : images) {
            sizesAndDepths << qMakePair(image.image.width(), image.bitsPerPixel);
            QCOMPARE(image.image.height(), image.image.width());
        }
        QCOMPARE(sizesAndDepths, (QList<QPair<int, int>>{{48, 4}, {32, 4}, {16, 4},
                                                         {48, 8}, {32, 8}, {16, 8},
                                                         {48, 24}, {32, 24}, {16, 24}}));
        // Every depth of a size has the same mask, with its corner transparent and its
        // middle opaque: the 24-bit images too, whose mask Qt's own reader ignores.
        for (std::size_t i = 0; i < 3; ++i) {
            const QImage& deepest = images[i + 6].image;
            QCOMPARE(qAlpha(deepest.pixel(0, deepest.height() - 1)), 0);
            QCOMPARE(qAlpha(deepest.pixel(deepest.width() / 2, deepest.height() / 2)), 255);
            QVERIFY(transparency(images[i].image) == transparency(deepest));
            QVERIFY(transparency(images[i + 3].image) == transparency(deepest));
        }
    }

    void theLoadedIconShowsTheDeepestImageOfEachSize() {
        const HICON icon = AfxLoadIcon(IDR_MAINFRAME);
        QVERIFY(icon);
        QCOMPARE(icon->availableSizes(), (QList<QSize>{{16, 16}, {32, 32}, {48, 48}}));
        const QImage shown = icon->pixmap(48, 48).toImage();
        const QImage deepest = AfxLoadIconImages(IDR_MAINFRAME)[6].image;
        QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32), deepest);
        QCOMPARE(AfxLoadIcon(IDR_MAINFRAME), icon);  // shared, not loaded again
        QCOMPARE(AfxLoadIcon(IDR_MAINFRAME + 1), nullptr);
    }

    // Bytes cut short or not an icon at all give what could be decoded, never a crash.
    void damagedIconFilesGiveOnlyWholeImages_data() {
        QTest::addColumn<int>("keepFirst");  // -1: all
        QTest::addColumn<int>("dropLast");
        QTest::addColumn<int>("images");
        QTest::newRow("nothing") << 0 << 0 << 0;
        QTest::newRow("the directory only") << 6 + 9 * 16 << 0 << 0;
        QTest::newRow("the last image cut short") << -1 << 100 << 8;
        QTest::newRow("whole") << -1 << 0 << 9;
    }
    void damagedIconFilesGiveOnlyWholeImages() {
        QFETCH(int, keepFirst);
        QFETCH(int, dropLast);
        QFETCH(int, images);
        QFile file(":/res/lorvane.ico");
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray ico = file.readAll();
        if (keepFirst >= 0) ico.truncate(keepFirst);
        ico.chop(dropLast);
        QCOMPARE(int(AfxDecodeIcon(ico).size()), images);
    }
};

QTEST_MAIN(IconTest)
#include "test_icon.moc"
