// The reference: the smallest Qt Widgets program that shows one empty window. With "--text"
// the window holds one line of text, which shows what drawing any text costs at start-up.
#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <cstring>

#include "startup_probe.h"

int main(int argc, char** argv) {
    const bool withText = argc > 1 && std::strcmp(argv[1], "--text") == 0;
    QApplication app(argc, argv);
    QWidget window;
    window.resize(510, 325);
    if (withText) {
        (new QLabel(QStringLiteral("Текст"), &window))->move(10, 10);
    }
    window.show();
    ReportWhenShown(&window);
    return 0;
}
