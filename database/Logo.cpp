/*
 * Builds the demo company's badge as a complete BMP image in memory. demoLogoBmp appends the
 * headers field by field through put16 and put32, then asks pixel for the colour of each point.
 * The two helpers fix the little-endian order of the format, so the bytes do not depend on the
 * host.
 */
#include "database/Logo.h"

#include <cstdlib>

namespace r20::enterprise {

namespace {

void put16(QByteArray& b, int v) {
    b.append(char(v & 0xff));
    b.append(char((v >> 8) & 0xff));
}

void put32(QByteArray& b, qint64 v) {
    for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xff));
}

struct Rgb {
    quint8 r, g, b;
};

// A burgundy badge with a white "K" and a gold bar under it.
Rgb pixel(int x, int y, int w, int h) {
    const Rgb white{255, 255, 255}, wine{128, 16, 32}, gold{212, 160, 23};
    const int m = 4;
    if (x < m || y < m || x >= w - m || y >= h - m) return white;
    if (y >= h - m - 8) return gold;
    const int bx = 22, by = 10, bh = h - m - 8 - 10 - by;  // the letter's box
    const int ly = y - by;
    if (ly >= 0 && ly < bh) {
        if (x >= bx && x < bx + 6) return white;  // stem
        const int mid = bh / 2;
        // Both arms leave the stem at mid height and move 3 pixels right for every 2 rows away
        // from it: 10 rows off the middle gives 22 + 6 + 15 = 43.
        const int arm = bx + 6 + std::abs(ly - mid) * 3 / 2;  // both arms
        if (x >= arm && x < arm + 7) return white;
    }
    return wine;
}

}  // namespace

QByteArray demoLogoBmp() {
    const int w = 96, h = 64;
    // BMP rows are padded to a multiple of 4 bytes; 96 * 3 = 288 already is one, so no padding is
    // added at this width.
    const int rowBytes = (w * 3 + 3) & ~3;
    const int dataSize = rowBytes * h;
    QByteArray b;
    b.reserve(54 + dataSize);
    b.append("BM");
    put32(b, 54 + dataSize);
    put32(b, 0);
    put32(b, 54);
    put32(b, 40);  // BITMAPINFOHEADER
    put32(b, w);
    put32(b, h);  // bottom-up rows
    put16(b, 1);
    put16(b, 24);
    put32(b, 0);  // no compression
    put32(b, dataSize);
    put32(b, 2835);  // 72 dpi
    put32(b, 2835);
    put32(b, 0);
    put32(b, 0);
    for (int row = h - 1; row >= 0; --row) {
        for (int x = 0; x < w; ++x) {
            const Rgb p = pixel(x, row, w, h);
            b.append(char(p.b));
            b.append(char(p.g));
            b.append(char(p.r));
        }
        for (int pad = w * 3; pad < rowBytes; ++pad) b.append('\0');
    }
    return b;
}

}  // namespace r20::enterprise
