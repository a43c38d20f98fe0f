/*
 * Reads the dpi afresh on each call: at 144 dpi, 5 pixels give 7.5, rounded to 8.
 */
#include "Scale.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

double ScreenScale() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInch() / 96.0 : 1.0;
}

int Scaled(int pixels) {
    return static_cast<int>(std::lround(pixels * ScreenScale()));
}
