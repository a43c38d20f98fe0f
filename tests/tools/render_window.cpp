// Renders the main window to a PNG file for a person to look at:
//   QT_QPA_PLATFORM=offscreen build/tests/render_window [out.png]
#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <cstdio>

#include "Forms.h"
#include "Main.h"
#include "ScriptedPerson.h"

int main(int argc, char** argv) {
    const char* out = argc > 1 ? argv[1] : "main-window.png";
    TApplication application;
    ScriptedPerson person;  // answers any box at start-up without a screen
    Application->SetTitle("Oxa Brevolta");
    Application->CreateForm(MainFrame);
    MainFrame->Show();
    QApplication::processEvents();
    const QPixmap picture = MainFrame->Widget()->grab();
    if (!picture.save(QString::fromLocal8Bit(out))) {
        std::fprintf(stderr, "cannot write %s\n", out);
        return 1;
    }
    std::printf("%s: %dx%d\n", out, picture.width(), picture.height());
    return 0;
}
