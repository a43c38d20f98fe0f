// Loading, saving and selecting the two lists through the real window and a scripted person.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "ListFile.h"
#include "MainWindowFixture.h"
#include "UnderX.h"
#include "Wording.h"

namespace {

const Text kMessLoad = "Укажите файл *.txt с текстом сообщения."_w;
const Text kMailLoad = "Укажите файл со списком e-mail адресов."_w;
const Text kMessSave = "Укажите файл, куда сохранить текст сообщения."_w;
const Text kMailSave = "Укажите файл, куда сохранить список e-mail`ов."_w;
const Text kOpenFilter = "Текстовые файлы|*.tx*;*.dos;*.diz|Все файлы|*.*"_w;
const Text kSaveFilter = "Текстовые файлы|*.txt|Все файлы|*.*"_w;

class ListCommands : public MainWindowFixture {
  protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(CreateShownWindow());
        QApplication::setActiveWindow(frame->Widget());
        for (TCustomEdit* field :
             {static_cast<TCustomEdit*>(frame->From), static_cast<TCustomEdit*>(frame->Subject),
              static_cast<TCustomEdit*>(frame->Mails), static_cast<TCustomEdit*>(frame->Message)}) {
            field->OnChange = [this, field, handler = field->OnChange](TObject* sender) {
                ++changes[field];
                handler(sender);
            };
        }
    }

    void Confirm(const std::string& path, int filterIndex = 1) {
        person.fileAnswers.push_back({true, Text(path), filterIndex});
    }
    void Cancel() { person.fileAnswers.push_back({}); }
    void Click(TSpeedButton* button) { QTest::mouseClick(button->Widget(), Qt::LeftButton); }
    const FileDialogRequest& LastDialog() const { return person.fileDialogs.back(); }
    std::string TextOf(TMemo* memo) const { return memo->Lines().GetText().Bytes(); }
    int AllChanges() const {
        int n = 0;
        for (const auto& [field, count] : changes) {
            n += count;
        }
        return n;
    }
    // The one failure report shown since the last look.
    void ExpectFailureReport(const Text& message) {
        ASSERT_EQ(person.boxes.size(), 1u);
        const MessageBoxRequest& box = person.boxes[0];
        EXPECT_EQ(box.text, message + ".");
        EXPECT_EQ(box.caption, Text("Oxa Brevolta"));
        EXPECT_EQ(box.flags, MB_OK | MB_ICONERROR);
        EXPECT_TRUE(box.applicationModal);
        person.boxes.clear();
    }

    TempDir files;
    std::map<TCustomEdit*, int> changes;
};

struct CommandRow {
    const char* name;
    TSpeedButton* TMainFrame::*button;
    TMemo* TMainFrame::*field;
    const Text& title;
    bool save;
};

const std::vector<CommandRow>& Commands() {
    static const std::vector<CommandRow> rows = {
        {"load message", &TMainFrame::bMessLoad, &TMainFrame::Message, kMessLoad, false},
        {"load recipients", &TMainFrame::bMailLoad, &TMainFrame::Mails, kMailLoad, false},
        {"save message", &TMainFrame::bMessSave, &TMainFrame::Message, kMessSave, true},
        {"save recipients", &TMainFrame::bMailSave, &TMainFrame::Mails, kMailSave, true},
    };
    return rows;
}

TEST_F(ListCommands, EachCommandAsksWithItsTitleAndSettings) {
    for (const CommandRow& row : Commands()) {
        SCOPED_TRACE(row.name);
        TMemo* field = frame->*row.field;
        const std::string path = files / (std::string(row.name) + ".txt");
        SetFields("me@host.org", "Subj", "a@b.c\r\nd@e.f", "Body\r\n");
        changes.clear();
        if (!row.save) {
            WriteBytes(path, "first\nsecond");
        }
        Confirm(path);
        Click(frame->*row.button);

        ASSERT_EQ(person.fileDialogs.size(), 1u);
        const FileDialogRequest& asked = LastDialog();
        EXPECT_EQ(asked.title, row.title);
        EXPECT_EQ(asked.save, row.save);
        EXPECT_EQ(asked.filter, row.save ? kSaveFilter : kOpenFilter);
        EXPECT_EQ(asked.filterIndex, 1);
        EXPECT_EQ(asked.defaultExt, Text("txt"));
        EXPECT_EQ(asked.flags, row.save ? OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST
                                        : OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST);
        EXPECT_TRUE(asked.fileName.IsEmpty());
        if (row.save) {
            EXPECT_EQ(ReadBytes(path), TextOf(field));
            EXPECT_EQ(AllChanges(), 0);
        } else {
            EXPECT_EQ(TextOf(field), "first\r\nsecond");
            EXPECT_EQ(changes[field], 1);
            EXPECT_EQ(AllChanges(), 1);
        }
        EXPECT_TRUE(person.boxes.empty());
        person.fileDialogs.clear();
        // Each dialog starts afresh for the next row.
        frame->OpenDialog->SetFileName(Text());
        frame->SaveDialog->SetFileName(Text());
    }
}

// The two loads share one dialog's memory of the file and its type, the two saves another;
// a cancel changes nothing.
TEST_F(ListCommands, DialogsRememberTheLastConfirmedFile) {
    const std::string list = files / "list.dos";
    WriteBytes(list, "a@b.c\r\n");
    Confirm(list, 2);
    Click(frame->bMailLoad);

    const std::string message = TextOf(frame->Message);
    Cancel();
    Click(frame->bMessLoad);
    EXPECT_EQ(LastDialog().fileName, Text(list));
    EXPECT_EQ(LastDialog().filterIndex, 2);
    EXPECT_EQ(TextOf(frame->Message), message);
    EXPECT_EQ(frame->OpenDialog->FileName(), Text(list));
    EXPECT_EQ(frame->OpenDialog->FilterIndex(), 2);

    Confirm(files / "message.txt");
    Click(frame->bMessSave);
    EXPECT_TRUE(LastDialog().fileName.IsEmpty());
    EXPECT_EQ(LastDialog().filterIndex, 1);

    Confirm(files / "recipients", 2);
    Click(frame->bMailSave);
    EXPECT_EQ(LastDialog().fileName, Text(files / "message.txt"));
    EXPECT_EQ(ReadBytes(files / "recipients"), "a@b.c\r\n");

    Cancel();
    Click(frame->bMessSave);
    EXPECT_EQ(LastDialog().fileName, Text(files / "recipients"));
    EXPECT_EQ(LastDialog().filterIndex, 2);
    EXPECT_EQ(frame->SaveDialog->FileName(), Text(files / "recipients"));

    Cancel();
    Click(frame->bMailLoad);
    EXPECT_EQ(LastDialog().fileName, Text(list));
    EXPECT_EQ(AllChanges(), 1);  // the one load that changed a field
    EXPECT_TRUE(person.boxes.empty());
}

// Neither load empties its field first: a failure leaves what the person typed, with no
// notification, and the dialog offers the same file next time.
TEST_F(ListCommands, AFailedLoadLeavesTheFieldAndIsReported) {
    std::filesystem::create_directory(files / "folder");
    WriteBytes(files / "held.txt", "other copy's");
    const int held = ::open((files / "held.txt").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    WriteBytes(files / "huge.txt", "");
    ASSERT_EQ(::truncate((files / "huge.txt").c_str(), static_cast<off_t>(kMemoCapacity + 1)), 0);
    std::string missing;
    ASSERT_TRUE(cp1251::FromUtf8(files / "Письмо.txt", missing));

    struct Row {
        std::string path;  // in Windows-1251
        Text message;
    };
    const std::vector<Row> rows = {
        {missing, Text("Cannot open file " + missing)},
        {files / "folder", Text("Cannot open file " + files / "folder")},
        {files / "held.txt", Text("Cannot open file " + files / "held.txt")},
        {files / "huge.txt", "Text exceeds memo capacity"},
    };
    for (const Row& row : rows) {
        for (TSpeedButton* button : {frame->bMessLoad, frame->bMailLoad}) {
            SCOPED_TRACE(row.path + (button == frame->bMessLoad ? " message" : " recipients"));
            SetFields("me@host.org", "Subj", "typed@list.org", "Typed message");
            changes.clear();
            Confirm(row.path);
            Click(button);
            ExpectFailureReport(row.message);
            EXPECT_EQ(TextOf(frame->Message), "Typed message");
            EXPECT_EQ(TextOf(frame->Mails), "typed@list.org");
            EXPECT_EQ(AllChanges(), 0);
            EXPECT_EQ(frame->OpenDialog->FileName(), Text(row.path));
        }
    }
    ::close(held);
}

// The check runs after a load that changed the text, and only then: an empty message file
// now disables the button just as an empty recipient file does.
TEST_F(ListCommands, ALoadRunsTheCheckOnlyWhenItChangesTheText) {
    WriteBytes(files / "same.txt", "typed@list.org\n");
    WriteBytes(files / "empty.txt", "");
    // A short sender set without a notification: the button shows whether the check ran.
    SetFields("short", "Subj", "typed@list.org\r\n", "Typed message");
    ASSERT_TRUE(frame->mStart->Enabled());

    Confirm(files / "same.txt");
    Click(frame->bMailLoad);
    EXPECT_TRUE(frame->mStart->Enabled());
    EXPECT_EQ(AllChanges(), 0);

    for (TSpeedButton* button : {frame->bMessLoad, frame->bMailLoad}) {
        SetFields("me@host.org", "Subj", "typed@list.org", "Typed message");
        frame->mStart->SetEnabled(true);
        changes.clear();
        Confirm(files / "empty.txt");
        Click(button);
        EXPECT_EQ(AllChanges(), 1);
        EXPECT_FALSE(frame->mStart->Enabled());
        EXPECT_EQ(TextOf(button == frame->bMessLoad ? frame->Message : frame->Mails), "");
    }
    EXPECT_TRUE(person.boxes.empty());
}

TEST_F(ListCommands, AFailedSaveIsReportedAndLeavesTheOldFile) {
    SetFields("me@host.org", "Subj", "a@b.c", Text(std::string(100000, 'm')));
    const std::string readOnly = files / "read-only.txt";
    WriteBytes(readOnly, "old list");
    ::chmod(readOnly.c_str(), 0444);
    Confirm(readOnly);
    Click(frame->bMailSave);
    ExpectFailureReport(Text("Cannot create file " + readOnly));
    EXPECT_EQ(ReadBytes(readOnly), "old list");

    // The disk is "full" for this process alone past 4 KiB.
    const std::string full = files / "message.txt";
    WriteBytes(full, "old message");
    Confirm(full);
    {
        FileSizeLimit fullDisk(4096);
        Click(frame->bMessSave);
    }
    ExpectFailureReport("Stream write error");
    EXPECT_EQ(ReadBytes(full), "old message");

    EXPECT_EQ(TextOf(frame->Message), std::string(100000, 'm'));
    EXPECT_EQ(AllChanges(), 0);
    // The dialog offers the file whose save failed.
    Cancel();
    Click(frame->bMailSave);
    EXPECT_EQ(LastDialog().fileName, Text(full));
}

// The name confirmed in the save dialog is saved over only while it holds what it held then:
// a file put in its place while the box asks about the characters a save would lose is kept.
TEST_F(ListCommands, ASaveWritesOverOnlyWhatTheDialogConfirmed) {
    const std::string list = files / "list.txt";
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "another file put in its place" : "the same file");
        WriteBytes(list, "a@b.c \xE4\xB8\xAD\r\n");  // a character the code page lacks
        Confirm(list);
        Click(frame->bMailLoad);
        person.boxes.clear();
        person.boxAnswers.push_back(IDYES);
        person.whileBoxOpen = [&](const MessageBoxRequest&) {
            if (swapped) {
                WriteBytes(files / "theirs.txt", "their list");
                std::filesystem::rename(files / "theirs.txt", list);
            }
        };
        Confirm(list);
        Click(frame->bMailSave);
        person.whileBoxOpen = nullptr;
        ASSERT_FALSE(person.boxes.empty());
        person.boxes.erase(person.boxes.begin());  // the question about the lost character
        if (swapped) {
            ExpectFailureReport(Text("Cannot create file " + list));
            EXPECT_EQ(ReadBytes(list), "their list");
        } else {
            EXPECT_TRUE(person.boxes.empty());
            EXPECT_EQ(ReadBytes(list), "a@b.c ?\r\n");
        }
    }
}

// After a batch the loads are off, by button and by menu item; saves and select-all stay.
// Lets `mime` go over a list as a drag from another program does; the action the list took,
// once the events the drop left behind have run.
Qt::DropAction Drop(TMemo* memo, const QMimeData& mime) {
    QWidget* viewport = static_cast<QAbstractScrollArea*>(memo->Widget())->viewport();
    const QPoint at(1, 1);
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(at, offered, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &enter);
    if (!enter.isAccepted()) {
        return Qt::IgnoreAction;
    }
    QDragMoveEvent move(at, offered, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &move);
    QDropEvent drop(at, offered, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &drop);
    QCoreApplication::processEvents();
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

// What a file manager offers for files: their addresses, percent-encoded, and their paths as
// text.
void OfferFiles(QMimeData& mime, const std::vector<std::string>& paths) {
    QByteArray list;
    QString text;
    for (const std::string& path : paths) {
        const bool address = path.find("://") != std::string::npos;
        const QString name = QString::fromStdString(path);
        list += (address ? QUrl(name) : QUrl::fromLocalFile(name)).toEncoded() + "\r\n";
        text += (text.isEmpty() ? "" : "\n") + name;
    }
    mime.setData(QStringLiteral("text/uri-list"), list);
    mime.setText(text);
}

// A file dropped on a list loads as the list's load command loads the file chosen in its
// dialog, with the same encoding rules, notices and failures; several files or a folder are
// refused with the reason; a text, a web address among them, still goes in as text.
TEST_F(ListCommands, AFileDroppedOnAListLoadsAsTheLoadCommandDoes) {
    const std::string cyrillic = files / "адреса на завтра.txt";
    WriteBytes(cyrillic, "\xC8\xE2\xE0\xED <i@firma.ru>\r\n");  // "Иван" in Windows-1251
    WriteBytes(files / "utf8.txt", "\xD0\x9F\xD1\x91\xD1\x82\xD1\x80\n");  // "Пётр"
    WriteBytes(files / "wide.txt", "a\xE6\x97\xA5\n");                     // "a日"
    std::filesystem::create_directory(files / "папка");
    std::string folder, missing;
    ASSERT_TRUE(cp1251::FromUtf8(files / "папка", folder));
    ASSERT_TRUE(cp1251::FromUtf8(files / "нет.txt", missing));
    const Text kOneFile = "Загрузить можно только один файл за раз."_w;
    const Text kWarning = "Внимание!"_w;

    struct Row {
        const char* name;
        std::vector<std::string> paths;  // files, or addresses with "://"
        const char* plainText;           // a drop of text alone where not null
        std::string text;                // what the list holds afterwards; "*" for unchanged
        Text box;                        // the notice or refusal shown, if any
        bool failure;                    // shown as the failure report
    };
    const std::vector<Row> rows = {
        {"a Windows-1251 file under a Cyrillic name",
         {cyrillic},
         nullptr,
         "\xC8\xE2\xE0\xED <i@firma.ru>\r\n",
         {},
         false},
        {"a UTF-8 file", {files / "utf8.txt"}, nullptr, "\xCF\xB8\xF2\xF0\r\n", {}, false},
        {"a file with a character the code page lacks",
         {files / "wide.txt"},
         nullptr,
         "a?\r\n",
         "В файле есть символы, которых нет в кодировке Windows-1251.\nВ тексте 1 символ "
         "заменён знаком «?».\nЕсли сохранить текст в этот же файл, эти символы в нём будут "
         "потеряны."_w,
         false},
        {"a file gone before the drop",
         {files / "нет.txt"},
         nullptr,
         "*",
         Text("Cannot open file " + missing),
         true},
        {"two files", {cyrillic, files / "utf8.txt"}, nullptr, "*", kOneFile, false},
        {"a file and a web address",
         {cyrillic, "https://example.org/a.txt"},
         nullptr,
         "*",
         kOneFile,
         false},
        {"a folder",
         {files / "папка"},
         nullptr,
         "*",
         Quoted(Text(folder)) + " — это папка. Загрузить можно только файл."_w,
         false},
        {"a web address",
         {"https://example.org/a.txt"},
         nullptr,
         "https://example.org/a.txttyped",
         {},
         false},
        {"text from another program", {}, "x@y.z\n", "x@y.z\r\ntyped", {}, false},
    };
    for (const Row& row : rows) {
        for (TMemo* memo : {frame->Mails, frame->Message}) {
            SCOPED_TRACE(std::string(row.name) + " on " + memo->Name().Bytes());
            SetFields("me@host.org", "Subj", "typed", "typed");
            changes.clear();
            person.boxes.clear();
            QMimeData mime;
            if (row.plainText) {
                mime.setText(QString::fromUtf8(row.plainText));
            } else {
                OfferFiles(mime, row.paths);
            }
            const bool names = !row.paths.empty() && row.paths[0].find("://") == std::string::npos;
            const Qt::DropAction action = Drop(memo, mime);
            if (names) {
                // A copy: a move would have the file manager delete the file.
                EXPECT_EQ(action, Qt::CopyAction);
            }
            EXPECT_EQ(TextOf(memo), row.text == "*" ? "typed" : row.text);
            EXPECT_EQ(AllChanges(), row.text == "*" ? 0 : 1);
            if (row.failure) {
                ExpectFailureReport(row.box);
            } else if (row.box.IsEmpty()) {
                EXPECT_TRUE(person.boxes.empty());
            } else {
                ASSERT_EQ(person.boxes.size(), 1u);
                EXPECT_EQ(person.boxes[0].text, row.box);
                EXPECT_EQ(person.boxes[0].caption, kWarning);
                EXPECT_EQ(person.boxes[0].flags, MB_OK | MB_ICONWARNING);
            }
            EXPECT_TRUE(person.fileDialogs.empty());
        }
    }
}

constexpr const char* kUnderX = "BREVOLTA_TEST_UNDER_X";

// The same through the window system's drag and drop, which the offscreen platform does not
// have: the test runs itself again under an X server of its own, and lets a file manager's
// drag of one file go over the recipient list.
TEST_F(ListCommands, AFileDraggedOverAListUnderXLoads) {
    if (!std::getenv(kUnderX)) {
        RunThisTestUnderX(kUnderX, files / "under-x.log");
        return;
    }
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const std::string path = files / "адреса.txt";
    WriteBytes(path, "a@b.ru\r\nc@d.ru\r\n");
    SetFields("me@host.org", "Subj", "typed", "typed");
    auto* mime = new QMimeData;
    OfferFiles(*mime, {path});
    QWidget* top = frame->Widget();
    QWindow* window = top->windowHandle();
    QWidget* viewport = static_cast<QAbstractScrollArea*>(frame->Mails->Widget())->viewport();
    const QPoint start = viewport->mapTo(top, QPoint(20, 10));
    const QPoint end = viewport->mapTo(top, QPoint(40, 20));
    // The drag runs a loop of its own: the gesture is made from there.
    QTimer::singleShot(200, [&] {
        QTest::mouseMove(window, (start + end) / 2);
        QTest::mouseMove(window, end);
        QTest::mouseRelease(window, Qt::LeftButton, {}, end);
    });
    QTest::mousePress(window, Qt::LeftButton, {}, start);
    auto* drag = new QDrag(top);
    drag->setMimeData(mime);
    const Qt::DropAction action =
        drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::MoveAction);
    QTest::qWait(200);
    EXPECT_EQ(action, Qt::CopyAction);
    EXPECT_EQ(TextOf(frame->Mails), "a@b.ru\r\nc@d.ru\r\n");
    EXPECT_TRUE(person.boxes.empty());
}

TEST_F(ListCommands, WhileLockedOnlyTheLoadsAreOff) {
    TempDir out;
    SetFields("me@host.org", "Subj", "a@b.c\r\nd@e.f", "Body");
    person.ConfirmFolder(out.Path());
    QTest::mouseClick(frame->mStart->Widget(), Qt::LeftButton);
    ASSERT_EQ(LettersCreated, 1);
    person.boxes.clear();
    changes.clear();

    WriteBytes(files / "new.txt", "new text");
    Click(frame->bMessLoad);
    Click(frame->bMailLoad);
    frame->msLoad->Click();
    frame->mmLoad->Click();
    EXPECT_TRUE(person.fileDialogs.empty());
    // A dropped file is no way round: the lists take no drop of files.
    QMimeData mime;
    OfferFiles(mime, {files / "new.txt"});
    EXPECT_EQ(Drop(frame->Mails, mime), Qt::IgnoreAction);
    EXPECT_EQ(Drop(frame->Message, mime), Qt::IgnoreAction);

    Confirm(files / "mails.txt");
    Click(frame->bMailSave);
    EXPECT_EQ(ReadBytes(files / "mails.txt"), "a@b.c\r\nd@e.f");
    Confirm(files / "message.txt");
    frame->msSave->Click();
    EXPECT_EQ(ReadBytes(files / "message.txt"), "Body");
    EXPECT_EQ(person.fileDialogs.size(), 2u);

    frame->From->Widget()->setFocus();
    frame->msSelectAll->Click();
    frame->mmSelectAll->Click();
    for (TMemo* memo : {frame->Message, frame->Mails}) {
        EXPECT_EQ(memo->SelStart(), 0);
        EXPECT_EQ(memo->SelLength(), memo->GetTextLen());
    }
    EXPECT_EQ(QApplication::focusWidget(), frame->From->Widget());
    EXPECT_EQ(AllChanges(), 0);
    EXPECT_FALSE(frame->mStart->Enabled());
    EXPECT_TRUE(person.boxes.empty());
}

}  // namespace
