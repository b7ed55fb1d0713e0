// Icon resources: .ico files holding several sizes and colour depths, each image with
// its AND mask. Qt's own .ico reader ignores the mask of 24-bit images, so the layer
// decodes them itself.
#pragma once

#include "afx_defs.h"

#include <QImage>

#include <vector>

struct IconImage {
    int bitsPerPixel;
    QImage image;  // ARGB32, transparent where the mask says so
};

// Every image of an .ico file, in file order; those it can't decode are left out.
std::vector<IconImage> AfxDecodeIcon(const QByteArray& ico);

// The images of icon resource id.
std::vector<IconImage> AfxLoadIconImages(UINT id);

// Icon resource id with the deepest image of each size, shared for the program's life;
// null if there is no such icon.
HICON AfxLoadIcon(UINT id);
