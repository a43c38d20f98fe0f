// The Qt font that draws a Windows face: the face, its height as the class library gives it and
// its weight become an installed family at a pixel size for the screen's scale. The Windows
// faces are absent here, so each known one is drawn in the nearest installed face, at the one
// size a raster face has; an unknown face is asked for by its own name. It only makes the font:
// which control shows it, and its colour, are TFont's (Controls.h).
#pragma once

#include "Text.h"

class QFont;

// The font for `face` at `height` (negative: character height in pixels at 96 dpi).
QFont FontFor(const Text& face, int height, bool bold);
