/*
 * Decodes .ico bytes into images and shares one QIcon for each resource id. On the first request
 * AfxLoadIcon has the file read, AfxDecodeIcon walks its directory, DecodeImage unpacks each
 * entry, and DeepestOfEachSize picks what goes into the icon. Later requests find it in
 * LoadedIcons. A failed load isn't stored, so the next request tries again. The pointers handed
 * out stay valid as icons are added, since std::map doesn't move its elements, until the map is
 * cleared at exit.
 */
#include "afx_icon.h"

#include "afx_resources.h"

#include <QCoreApplication>
#include <QFile>
#include <QIcon>
#include <QPixmap>
#include <QtEndian>

#include <map>

namespace {

constexpr int kDirectorySize = 6;
constexpr int kEntrySize = 16;
constexpr int kInfoHeaderSize = 40;

quint16 U16(const QByteArray& bytes, int at) {
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}
quint32 U32(const QByteArray& bytes, int at) {
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

// Bytes in a row, padded to a multiple of four: 10 pixels of 24 bits fill 30 bytes and take 32.
int Stride(int width, int bitsPerPixel) { return (width * bitsPerPixel + 31) / 32 * 4; }

// Colours are stored blue, green, red. An index past the end of the palette gives black.
QRgb PixelOf(const uchar* row, int x, int bitsPerPixel, const std::vector<QRgb>& palette) {
    if (bitsPerPixel == 24) return qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    // At 4 bits two pixels share a byte, the left one in the high half: x = 5 is the low half of
    // row[2].
    const unsigned index = bitsPerPixel == 8 ? row[x] : (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF;
    return index < palette.size() ? palette[index] : qRgb(0, 0, 0);
}

// One image: a BITMAPINFOHEADER, the palette, the colour bitmap and the AND mask, both
// stored bottom-up. A null image when it isn't an uncompressed 4, 8 or 24-bit bitmap or is
// cut short.
IconImage DecodeImage(const QByteArray& dib) {
    if (dib.size() < kInfoHeaderSize) return {};
    const quint32 headerSize = U32(dib, 0);
    const int width = static_cast<int>(U32(dib, 4));
    // The header's height counts both bitmaps, so 64 means an image 32 high.
    const int height = static_cast<int>(U32(dib, 8)) / 2;  // colour bitmap and mask
    const int bitsPerPixel = U16(dib, 14);
    const quint32 compression = U32(dib, 16);
    const quint32 coloursUsed = U32(dib, 32);
    if (headerSize < kInfoHeaderSize || headerSize > static_cast<quint32>(dib.size()) ||
        compression != 0 || width <= 0 || height <= 0 || width > 256 || height > 256 ||
        (bitsPerPixel != 4 && bitsPerPixel != 8 && bitsPerPixel != 24))
        return {};
    // A count of 0 stands for the full palette: 16 colours at 4 bits, 256 at 8.
    const quint32 paletteSize =
        bitsPerPixel == 24 ? 0 : (coloursUsed ? coloursUsed : 1u << bitsPerPixel);
    // Reckoned in 64 bits, so a huge colour count can't wrap round before it is refused below.
    const qint64 colourAt = headerSize + 4ll * paletteSize;
    const qint64 maskAt = colourAt + static_cast<qint64>(Stride(width, bitsPerPixel)) * height;
    // A 32 x 32 image of 8 bits with a 40-byte header has its colours at 1064 and its mask at
    // 2088, and needs 2216 bytes.
    if (paletteSize > 256 || maskAt + static_cast<qint64>(Stride(width, 1)) * height > dib.size())
        return {};

    std::vector<QRgb> palette;
    for (quint32 i = 0; i < paletteSize; ++i) {
        const auto* quad = reinterpret_cast<const uchar*>(dib.constData()) + headerSize + 4 * i;
        palette.push_back(qRgb(quad[2], quad[1], quad[0]));
    }
    QImage image(width, height, QImage::Format_ARGB32);
    const auto* bits = reinterpret_cast<const uchar*>(dib.constData());
    for (int y = 0; y < height; ++y) {
        // The top row is stored last.
        const int stored = height - 1 - y;
        const uchar* colourRow = bits + colourAt + stored * Stride(width, bitsPerPixel);
        const uchar* maskRow = bits + maskAt + stored * Stride(width, 1);
        for (int x = 0; x < width; ++x) {
            // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1.
            const bool transparent = (maskRow[x / 8] >> (7 - x % 8)) & 1;
            image.setPixel(x, y, transparent ? qRgba(0, 0, 0, 0)
                                             : PixelOf(colourRow, x, bitsPerPixel, palette));
        }
    }
    return {bitsPerPixel, image};
}

// Sizes are told apart by width alone; of two images equally deep, the first in the file stays.
QIcon DeepestOfEachSize(const std::vector<IconImage>& images) {
    std::map<int, const IconImage*> deepest;
    for (const IconImage& image : images) {
        const IconImage*& best = deepest[image.image.width()];
        if (!best || image.bitsPerPixel > best->bitsPerPixel) best = &image;
    }
    QIcon icon;
    for (const auto& [size, image] : deepest) icon.addPixmap(QPixmap::fromImage(image->image));
    return icon;
}

std::map<UINT, QIcon>& LoadedIcons() {
    static std::map<UINT, QIcon> icons;
    return icons;
}

// Pixmaps must go before the application does.
void ForgetLoadedIcons() { LoadedIcons().clear(); }

}  // namespace

std::vector<IconImage> AfxDecodeIcon(const QByteArray& ico) {
    std::vector<IconImage> images;
    if (ico.size() < kDirectorySize || U16(ico, 2) != 1) return images;
    const int count = U16(ico, 4);
    for (int i = 0; i < count; ++i) {
        const int entry = kDirectorySize + i * kEntrySize;
        // A directory cut short ends the walk, while an entry with a bad range is only skipped.
        if (entry + kEntrySize > ico.size()) break;
        const quint32 size = U32(ico, entry + 8);
        const quint32 offset = U32(ico, entry + 12);
        // offset is tested first, so the subtraction can't go below zero.
        if (offset > static_cast<quint32>(ico.size()) || size > ico.size() - offset) continue;
        IconImage image = DecodeImage(ico.mid(static_cast<int>(offset), static_cast<int>(size)));
        if (!image.image.isNull()) images.push_back(std::move(image));
    }
    return images;
}

std::vector<IconImage> AfxLoadIconImages(UINT id) {
    const char* path = AfxFindIconPath(id);
    if (!path) return {};
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return AfxDecodeIcon(file.readAll());
}

HICON AfxLoadIcon(UINT id) {
    // A static's initialiser runs once, so the clean-up is registered once however many icons are
    // loaded.
    static const bool forgottenAtExit = (qAddPostRoutine(ForgetLoadedIcons), true);
    Q_UNUSED(forgottenAtExit);
    auto& icons = LoadedIcons();
    auto loaded = icons.find(id);
    if (loaded == icons.end()) {
        const std::vector<IconImage> images = AfxLoadIconImages(id);
        if (images.empty()) return nullptr;
        loaded = icons.emplace(id, DeepestOfEachSize(images)).first;
    }
    return &loaded->second;
}
