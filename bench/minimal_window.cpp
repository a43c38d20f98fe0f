// The reference: the smallest Qt Widgets program that shows one empty window.
#include <QApplication>
#include <QWidget>

#include "startup_probe.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(510, 325);
    window.show();
    ReportWhenShown(&window);
    return 0;
}
