// The real person: Qt dialogs on the screen.
#include <QEventLoop>
#include <QFileDialog>
#include <QPointer>

#include "Busy.h"
#include "FileDialog.h"
#include "FolderBrowserDialog.h"
#include "KeyboardBack.h"
#include "MessageBoxWindow.h"
#include "Person.h"
#include "QtText.h"

namespace {

// Shows the program's questions on the screen as Qt dialogs and turns what the person did into
// plain answers. EndBusyAndGetPerson ends the busy cursor, then gives the installed person or,
// when there is none, the single real instance kept by RealPerson. Each question holds a
// KeyboardBack until its method returns the answer.
class QtPerson : public Person {
  public:
    int ShowMessageBox(const MessageBoxRequest& request) override {
        const KeyboardBack back;
        // Parentless on purpose: a box with no owner must not block the main window.
        QPointer<MessageBoxWindow> box = new MessageBoxWindow(request);
        box->setAttribute(Qt::WA_DeleteOnClose);
        const bool question = (request.flags & MB_TYPEMASK) == MB_YESNO;
        // Stands as the answer when the box is destroyed without finishing: No for a yes/no
        // question, OK otherwise.
        int answer = question ? IDNO : IDOK;
        QObject::connect(box, &QDialog::finished, box, [&answer, box] { answer = box->Answer(); });
        if (request.applicationModal) {
            box->setWindowModality(Qt::ApplicationModal);
            box->exec();
            return answer;
        }
        box->setWindowModality(Qt::NonModal);
        QEventLoop loop;
        QObject::connect(box, &QDialog::finished, &loop, &QEventLoop::quit);
        // A box destroyed without finishing must end the wait too, or the loop would run on.
        QObject::connect(box, &QObject::destroyed, &loop, &QEventLoop::quit);
        box->show();
        // Quitting a loop that is not running yet has no effect, so a box already gone must not be
        // waited for.
        if (box) {
            loop.exec();
        }
        return answer;
    }

    FileDialogAnswer AskForFile(const FileDialogRequest& request) override {
        const KeyboardBack back;
        return RunFileDialog(request);
    }

    FolderBrowseAnswer BrowseForFolder(const FolderBrowseRequest& request,
                                       FolderBrowserWindow& window) override {
        const KeyboardBack back;
        return RunFolderBrowserDialog(request, window);
    }
};

QtPerson& RealPerson() {
    static QtPerson person;
    return person;
}

Person* installed = nullptr;

}  // namespace

Person& EndBusyAndGetPerson() {
    // Whatever the person is asked, the busy cursor does not stand over the question.
    EndBusy();
    return installed ? *installed : RealPerson();
}

void SetPerson(Person* person) {
    installed = person;
}
