// For context: the smallest Qt Widgets program that shows a window with one line of text,
// which shows what the toolkit itself and drawing any text cost at start-up.
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include "startup_probe.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(510, 325);
    (new QLabel(QStringLiteral("Текст"), &window))->move(10, 10);
    window.show();
    ReportWhenShown(&window);
    return 0;
}
