#!/usr/bin/env python3
"""Draws the Lorvane icon and writes it as res/lorvane.ico (48, 32 and 16 px at 4, 8 and
24 bits per pixel, each with its AND mask) and as res/icons/lorvane-N.png for desktops.

The picture: a dark image tile holding a slice of a scan, with a yellow sparkle for
"cleaned". Run it from anywhere; it needs only the Python standard library."""

import pathlib
import struct
import zlib

HERE = pathlib.Path(__file__).resolve().parent
SIZES = (48, 32, 16)
DEPTHS = (4, 8, 24)
SUPERSAMPLING = 4

TILE = (28, 52, 96)
BONE = (225, 231, 238)
TISSUE = (118, 136, 162)
SPARKLE = (255, 200, 20)
SPARKLE_CORE = (255, 255, 235)


def rounded_square(x, y, left, top, right, bottom, radius):
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def ellipse(x, y, cx, cy, rx, ry):
    return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def sparkle(x, y, cx, cy, radius):
    """A four-pointed star: |dx|^p + |dy|^p <= r^p with p < 1."""
    dx, dy = abs(x - cx) / radius, abs(y - cy) / radius
    return dx ** 0.5 + dy ** 0.5 <= 1.0


def colour_at(x, y):
    """The picture in a unit square; None where it is transparent."""
    if sparkle(x, y, 0.78, 0.22, 0.22):
        return SPARKLE_CORE if sparkle(x, y, 0.78, 0.22, 0.08) else SPARKLE
    if not rounded_square(x, y, 0.06, 0.12, 0.88, 0.94, 0.12):
        return None
    if ellipse(x, y, 0.46, 0.54, 0.27, 0.31):
        return TISSUE if ellipse(x, y, 0.46, 0.54, 0.21, 0.25) else BONE
    return TILE


def render(size):
    """Rows of (r, g, b) or None, top row first."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            samples = []
            for sy in range(SUPERSAMPLING):
                for sx in range(SUPERSAMPLING):
                    x = (px + (sx + 0.5) / SUPERSAMPLING) / size
                    y = (py + (sy + 0.5) / SUPERSAMPLING) / size
                    samples.append(colour_at(x, y))
            opaque = [s for s in samples if s is not None]
            if len(opaque) * 2 < len(samples):
                row.append(None)
            else:
                row.append(tuple(round(sum(c[i] for c in opaque) / len(opaque)) for i in range(3)))
        rows.append(row)
    return rows


VGA_PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
    (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
    (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
CUBE_PALETTE = ([(r * 51, g * 51, b * 51) for r in range(6) for g in range(6) for b in range(6)]
                + [(round(i * 255 / 39),) * 3 for i in range(40)])


def nearest(palette, colour):
    return min(range(len(palette)),
               key=lambda i: sum((palette[i][c] - colour[c]) ** 2 for c in range(3)))


def padded(row_bytes):
    return row_bytes + b"\0" * (-len(row_bytes) % 4)


def pack_bits(values, bits):
    """Packs small integers most significant bits first, as DIB rows store them."""
    out, accumulator, filled = bytearray(), 0, 0
    for value in values:
        accumulator = (accumulator << bits) | value
        filled += bits
        if filled == 8:
            out.append(accumulator)
            accumulator, filled = 0, 0
    if filled:
        out.append(accumulator << (8 - filled))
    return bytes(out)


def dib(rows, depth):
    """A BITMAPINFOHEADER, palette, colour bitmap and AND mask, both bottom-up."""
    size = len(rows)
    palette = {4: VGA_PALETTE, 8: CUBE_PALETTE, 24: []}[depth]
    colour_rows, mask_rows = [], []
    for row in reversed(rows):
        mask_rows.append(padded(pack_bits([1 if p is None else 0 for p in row], 1)))
        if depth == 24:
            colour_rows.append(padded(b"".join(bytes((0, 0, 0)) if p is None else bytes(p[::-1])
                                               for p in row)))
        else:
            colour_rows.append(padded(pack_bits([0 if p is None else nearest(palette, p)
                                                 for p in row], depth)))
    bits = b"".join(colour_rows) + b"".join(mask_rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, depth, 0, len(bits), 0, 0,
                         len(palette), 0)
    quads = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    return header + quads + bits


def ico(pictures):
    images = [(size, depth, dib(pictures[size], depth)) for depth in DEPTHS for size in SIZES]
    offset = 6 + 16 * len(images)
    directory = struct.pack("<HHH", 0, 1, len(images))
    for size, depth, data in images:
        colours = 16 if depth == 4 else 0
        directory += struct.pack("<BBBBHHII", size, size, colours, 0, 1, depth, len(data), offset)
        offset += len(data)
    return directory + b"".join(data for _, _, data in images)


def png(rows):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    size = len(rows)
    raw = b"".join(b"\0" + b"".join(bytes((0, 0, 0, 0)) if p is None else bytes(p) + b"\xff"
                                    for p in row) for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    pictures = {size: render(size) for size in SIZES}
    (HERE / "lorvane.ico").write_bytes(ico(pictures))
    for size in SIZES:
        (HERE / "icons" / f"lorvane-{size}.png").write_bytes(png(pictures[size]))


if __name__ == "__main__":
    main()
