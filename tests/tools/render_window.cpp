// Renders the main window, the folder browser, the welcome box and the open dialog to PNG files
// for a person to look at:
//   QT_QPA_PLATFORM=offscreen build/tests/render_window [main.png [browser.png [welcome.png
//   [open.png [more]]]]]
// With `more`, also more-selected.png (part of the message selected in the focused box) and
// more-locked.png (the inputs locked as a batch locks them).
#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "Application.h"
#include "BrevoltaIdentity.h"
#include "Main.h"
#include "ScriptedPerson.h"

int main(int argc, char** argv) {
    const char* out = argc > 1 ? argv[1] : "main-window.png";
    TApplication application(kBrevolta);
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
    if (argc > 5) {
        const QString more = QString::fromLocal8Bit(argv[5]);
        QApplication::setActiveWindow(MainFrame->Widget());
        MainFrame->Message->Widget()->setFocus();
        MainFrame->Message->SelectAll();
        QApplication::processEvents();
        MainFrame->Widget()->grab().save(more + QStringLiteral("-selected.png"));
        for (TCustomEdit* field : {static_cast<TCustomEdit*>(MainFrame->From),
                                   static_cast<TCustomEdit*>(MainFrame->Mails),
                                   static_cast<TCustomEdit*>(MainFrame->Message),
                                   static_cast<TCustomEdit*>(MainFrame->Subject)}) {
            field->SetReadOnly(true);
            field->Font().SetColor(clGrayText);
        }
        QApplication::processEvents();
        MainFrame->Widget()->grab().save(more + QStringLiteral("-locked.png"));
    }

    // The folder browser as the Create command opens it: the real dialog, reached through
    // the picker itself so the callback's status and selection messages are in the picture.
    const char* browserOut = argc > 2 ? argv[2] : "folder-browser.png";
    bool browserSaved = false;
    SetPerson(nullptr);
    // The tree fills in from a background scan; give it a moment before the picture.
    QTimer::singleShot(300, [&] {
        QWidget* browser = QApplication::activeModalWidget();
        if (!browser) {
            return;
        }
        const QPixmap shot = browser->grab();
        browserSaved = shot.save(QString::fromLocal8Bit(browserOut));
        if (browserSaved) {
            std::printf("%s: %dx%d\n", browserOut, shot.width(), shot.height());
        }
        browser->close();
    });
    MainFrame->BrowseDlg->Execute();
    if (!browserSaved) {
        std::fprintf(stderr, "cannot write %s\n", browserOut);
        return 1;
    }

    // The welcome box and the open dialog only when asked for.
    if (argc <= 3) {
        return 0;
    }
    // The welcome box has no owner and is not modal: find it among the top-level windows.
    const char* welcomeOut = argv[3];
    bool welcomeSaved = false;
    QTimer::singleShot(300, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && window != MainFrame->Widget()) {
                const QPixmap shot = window->grab();
                welcomeSaved = shot.save(QString::fromLocal8Bit(welcomeOut));
                if (welcomeSaved) {
                    std::printf("%s: %dx%d\n", welcomeOut, shot.width(), shot.height());
                }
                window->close();
                return;
            }
        }
    });
    MainFrame->ShowWelcome();
    if (!welcomeSaved) {
        std::fprintf(stderr, "cannot write %s\n", welcomeOut);
        return 1;
    }

    // The open dialog of the recipient list, with Qt's own texts.
    if (argc <= 4) {
        return 0;
    }
    const char* openOut = argv[4];
    bool openSaved = false;
    QTimer::singleShot(300, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog) {
            return;
        }
        const QPixmap shot = dialog->grab();
        openSaved = shot.save(QString::fromLocal8Bit(openOut));
        if (openSaved) {
            std::printf("%s: %dx%d\n", openOut, shot.width(), shot.height());
        }
        dialog->close();
    });
    MainFrame->bMailLoadClick(MainFrame->bMailLoad);
    if (!openSaved) {
        std::fprintf(stderr, "cannot write %s\n", openOut);
        return 1;
    }
    return 0;
}
