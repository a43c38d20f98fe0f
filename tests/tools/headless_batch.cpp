// Runs one letter batch without a screen or a person, as the window runs it: start-up, the
// four fields filled in, Create pressed, `folder` picked. For watching what the program does
// at the system level, for instance under strace:
//   QT_QPA_PLATFORM=offscreen build/tests/headless_batch <folder>
// Prints every box the program showed; exits 0 when every file was written.
#include <QTest>
#include <cstdio>

#include "Application.h"
#include "BrevoltaIdentity.h"
#include "Main.h"
#include "ScriptedPerson.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    TApplication application(kBrevolta);
    ScriptedPerson person;
    Application->SetTitle("Oxa Brevolta");
    Application->CreateForm(MainFrame);
    MainFrame->Show();
    if (!QTest::qWaitForWindowExposed(MainFrame->Widget())) {
        std::fprintf(stderr, "the window did not come up\n");
        return 1;
    }
    MainFrame->From->SetTextQuietly("me@host.org");
    MainFrame->Subject->SetTextQuietly("Hello");
    MainFrame->Mails->SetTextQuietly("a@b.cd\r\ne@f.gh\r\ni@j.kl");
    MainFrame->Message->SetTextQuietly("One message for everyone.");
    MainFrame->CheckInputs();
    person.ConfirmFolder(argv[1]);
    QTest::mouseClick(MainFrame->mStart->Widget(), Qt::LeftButton);

    for (const MessageBoxRequest& box : person.boxes) {
        std::printf("%s: %s\n", cp1251::ToUtf8(box.caption.View()).c_str(),
                    cp1251::ToUtf8(box.text.View()).c_str());
    }
    const bool done =
        !person.boxes.empty() && person.boxes.back().text == "Файлы успешно созданы!"_w;
    return done && person.unexpected.empty() ? 0 : 1;
}
