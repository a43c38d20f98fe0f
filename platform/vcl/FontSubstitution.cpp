#include "FontSubstitution.h"

#include <QFont>
#include <algorithm>
#include <cmath>

#include "QtText.h"
#include "Scale.h"

namespace {

// The Windows faces are absent here; each is drawn in the nearest installed face. A raster
// face exists in one size only, and the original platform draws any request for it at that
// size: Fixedsys has a 15-pixel cell, which a scalable face matches at 13 pixels.
struct FaceSubstitute {
    const char* face;
    const char* family;
    int rasterHeight;  // 0 for a scalable face
};
constexpr FaceSubstitute kSubstitutes[] = {
    {"MS Sans Serif", "DejaVu Sans", 0},   {"Small Fonts", "DejaVu Sans", 0},
    {"Courier New", "Liberation Mono", 0}, {"Arial", "Liberation Sans", 0},
    {"Arial Black", "DejaVu Sans", 0},     {"Fixedsys", "DejaVu Sans Mono", 13},
};

}  // namespace

QFont FontFor(const Text& face, int height, bool bold) {
    QString family = ToQString(face);
    int pixels = std::abs(height);
    for (const FaceSubstitute& s : kSubstitutes) {
        if (face == Text(s.face)) {
            family = QString::fromLatin1(s.family);
            pixels = s.rasterHeight ? s.rasterHeight : pixels;
        }
    }
    QFont font(family);
    font.setPixelSize(std::max(1, Scaled(pixels)));
    font.setBold(bold);
    // Fallback faces stay allowed, as the multi-line boxes' component always allows them:
    // so a one-line box and a multi-line box in one face and size share one loaded font
    // instead of loading it twice at start-up. Every face here holds all of Windows-1251,
    // so no fallback face is looked up for any text the program shows.
    return font;
}
