#include "Main.h"

#include <memory>

#include "Application.h"
#include "BatchReport.h"
#include "LayoutReader.h"
#include "MessageFile.h"
#include "Registry.h"
#include "TextFile.h"
#include "Win32.h"

int LettersCreated = 0;
const Text AppVersionName = "Oxa Brevolta v1.0";
TMainFrame* MainFrame = nullptr;

namespace {

// The launch counter: a REG_DWORD named after the version, so each version greets on its own
// first launch.
const struct {
    HKEY root;
    Text key;
    const Text& name;
} LaunchCounter{HKEY_LOCAL_MACHINE, "Software\\Velkor\\Applications", AppVersionName};

}  // namespace

TMainFrame::TMainFrame(TComponent* owner) : TForm(owner) {
    ReadLayout(*this, MainFrameLayout());
}

void TMainFrame::mStartClick(TObject*) {
    const int count = Mails->Lines().Count();
    if (count <= 0) {
        return;
    }
    Progress->SetMax(count);
    BrowseDlg->Execute();
    const Text folder = BrowseDlg->FullPath();
    if (folder.IsEmpty()) {
        MessageBoxA(nullptr, "Создание файлов отменено!"_w.c_str(), "Процесс прерван!"_w.c_str(),
                    MB_OK | MB_ICONINFORMATION);
        return;
    }

    LockInputs();
    const BatchOutcome outcome = WriteLetters(folder, count);
    Progress->SetPosition(Progress->Max());
    LettersCreated = 1;
    ReportBatch(outcome, count);
}

TMainFrame::BatchOutcome TMainFrame::WriteLetters(const Text& folder, int count) {
    // The inputs are locked, so one reading of each serves every letter.
    const Text sender = From->GetText();
    const Text subject = Subject->GetText();
    TStringList body;
    body.Assign(Message->Lines());

    // Opened once: every letter goes into the folder chosen, even if its path is renamed or
    // swapped for another folder or a link while the batch runs.
    const TextFileFolder target(folder);
    BatchOutcome outcome;
    for (int i = 0; i < count; ++i) {
        Progress->SetPosition(i);
        const MessageFileResult result =
            WriteMessageFile(target, i, sender, Mails->Lines().Strings(i), subject, body);
        if (result.error != 0 && outcome.failures++ == 0) {
            outcome.firstFailure = MessageFilePath(folder, i);
            outcome.firstError = result.error;
        }
    }
    return outcome;
}

void TMainFrame::ReportBatch(const BatchOutcome& outcome, int count) {
    if (outcome.failures == 0) {
        MessageBoxA(nullptr, "Файлы успешно созданы!"_w.c_str(), "Готово!"_w.c_str(),
                    MB_OK | MB_ICONWARNING);
        return;
    }
    const Text report = BatchFailureReport(outcome.failures, count, outcome.firstFailure,
                                           FailureReason(outcome.firstError));
    MessageBoxA(nullptr, report.c_str(), "Ошибка!"_w.c_str(), MB_OK | MB_ICONWARNING);
}

void TMainFrame::LockInputs() {
    TCustomEdit* const boxes[] = {From, Mails, Message, Subject};
    for (TCustomEdit* box : boxes) {
        box->SetReadOnly(true);
        box->Font().SetColor(clGrayText);
    }
    bMessLoad->SetEnabled(false);
    bMailLoad->SetEnabled(false);
    mmLoad->SetEnabled(false);
    msLoad->SetEnabled(false);
    mStart->SetEnabled(false);
}

void TMainFrame::mQuitClick(TObject*) {
    Application->Terminate();
}

void TMainFrame::MessageChange(TObject*) {
    CheckInputs();
}

void TMainFrame::CheckInputs() {
    if (!LettersCreated) {
        mStart->SetEnabled(true);
    }
    if (From->GetTextLen() < 6) {
        mStart->SetEnabled(false);
    }
    if (Subject->GetTextLen() < 1) {
        mStart->SetEnabled(false);
    }
    if (Mails->GetTextLen() < 6) {
        mStart->SetEnabled(false);
    }
    if (Message->GetTextLen() < 1) {
        mStart->SetEnabled(false);
    }
}

namespace {

// Asks for a file under `title`; false when the person cancelled.
bool AskForFile(TOpenDialog* dialog, const Text& title) {
    dialog->SetTitle(title);
    return dialog->Execute();
}

}  // namespace

// The message text loads as the recipient list does, without emptying the field first: a
// load that fails leaves what the user typed, and one that changes the text runs the checks.
void TMainFrame::bMessLoadClick(TObject*) {
    if (AskForFile(OpenDialog, "Укажите файл *.txt с текстом сообщения."_w)) {
        Message->Lines().LoadFromFile(OpenDialog->FileName());
    }
}

void TMainFrame::bMailLoadClick(TObject*) {
    if (AskForFile(OpenDialog, "Укажите файл со списком e-mail адресов."_w)) {
        Mails->Lines().LoadFromFile(OpenDialog->FileName());
    }
}

void TMainFrame::bMessSaveClick(TObject*) {
    if (AskForFile(SaveDialog, "Укажите файл, куда сохранить текст сообщения."_w)) {
        Message->Lines().SaveToFile(SaveDialog->FileName());
    }
}

void TMainFrame::bMailSaveClick(TObject*) {
    if (AskForFile(SaveDialog, "Укажите файл, куда сохранить список e-mail`ов."_w)) {
        Mails->Lines().SaveToFile(SaveDialog->FileName());
    }
}

void TMainFrame::msSelectAllClick(TObject*) {
    Message->SelectAll();
}

void TMainFrame::mmSelectAllClick(TObject*) {
    Mails->SelectAll();
}

void TMainFrame::FormCreate(TObject*) {
    MainFrame->SetCaption(AppVersionName);
    const auto registry = std::make_unique<TRegistry>();
    registry->SetRootKey(LaunchCounter.root);
    // The result goes unchecked on purpose: with no key open the value cannot exist, and
    // writing it raises the class library's own "Failed to set data" report for the user.
    registry->OpenKey(LaunchCounter.key, true);
    if (!registry->ValueExists(LaunchCounter.name)) {
        registry->WriteInteger(LaunchCounter.name, 0);
        ShowWelcome();
    }
    const int launches = registry->ReadInteger(LaunchCounter.name);
    // The count wraps around past the largest 32-bit value, silently.
    registry->WriteInteger(LaunchCounter.name,
                           static_cast<int>(static_cast<unsigned>(launches) + 1u));
}

void TMainFrame::tOxaClick(TObject*) {
    ShowWelcome();
}

void TMainFrame::ShowWelcome() {
    const Text text =
        "Добро пожаловать в программу Oxa Brevolta!\n"_w
        "С её помощью Вы сможете создать каскад писем (MSG файлов)\n"_w
        "с одинаковым содержанием, но разными получателями!\n"_w
        "После их создания просто импортируйте их в Ваш почтовый менеджер...\n"_w
        "\n"
        "Спасибо за внимание к моей программе.\n"_w
        "Пишите письма на "_w +
        Text(BREVOLTA_CONTACT_EMAIL) + " и заходите на сайт "_w + Text(BREVOLTA_WEB_SITE);
    MessageBoxA(nullptr, text.c_str(), "Вас приветствует Oxa Brevolta!"_w.c_str(),
                MB_OK | MB_ICONINFORMATION);
}
