// What a screen reader announces for the main window, its message boxes and the folder
// picker: roles, names, descriptions, states and actions. Qt raises accessibility events only
// while a bridge to assistive tools is active, which the offscreen platform never has: the
// events that announce a box or a refusal are checked on the real bus by atspi_walk.py.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

#include "DialogRuns.h"
#include "FileDialog.h"
#include "MainWindowFixture.h"
#include "Menus.h"
#include "MessageBoxWindow.h"
#include "QtText.h"
#include "ShellApi.h"

namespace {

std::string Said(QAccessibleInterface* accessible, QAccessible::Text kind) {
    return accessible ? accessible->text(kind).toStdString() : "<none>";
}

QAccessibleInterface* Of(QObject* object) {
    return QAccessible::queryAccessibleInterface(object);
}

class Accessibility : public MainWindowFixture {
  protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        CreateWindow();
    }

    QWidget* WidgetOf(const char* name) {
        auto* control = dynamic_cast<TControl*>(frame->FindComponent(Text(name)));
        return control ? control->Widget() : nullptr;
    }

    QAccessibleInterface* Interface(const char* name) {
        QWidget* widget = WidgetOf(name);
        return widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
    }
};

// The captions are drawn for the eye: letter-spaced, with Latin look-alikes and colons. The
// names are the words a listener should hear.
TEST_F(Accessibility, FieldsAndButtonsAreNamedByTheirLabelsAndCaptions) {
    const struct {
        const char* control;
        const char* name;
    } rows[] = {
        {"From", "От"},
        {"Subject", "Тема"},
        {"Mails", "Кому"},
        {"Message", "Текст сообщения"},
        {"Progress", "Создание писем"},
        {"mStart", "Создать письма"},
        {"mQuit", "Закрыть программу"},
        {"bMessLoad", "Загрузить текст из файла"},
        {"bMessSave", "Сохранить текст в файл"},
        {"bMailLoad", "Загрузить адреса из файла"},
        {"bMailSave", "Сохранить адреса в файл"},
    };
    for (const auto& row : rows) {
        QAccessibleInterface* accessible = Interface(row.control);
        ASSERT_NE(accessible, nullptr) << row.control;
        const std::string name = accessible->text(QAccessible::Name).toStdString();
        EXPECT_TRUE(name == row.name)
            << row.control << " is announced as \"" << name << "\", not \"" << row.name << "\"";
    }
}

// Assistive tools also reach a field's label through the label relation.
TEST_F(Accessibility, FieldsAreLabelledByTheirLabels) {
    const std::pair<const char*, const char*> links[] = {
        {"From", "tFrom"}, {"Subject", "tSubject"}, {"Mails", "tTo"}};
    for (const auto& [field, label] : links) {
        QAccessibleInterface* accessible = Interface(field);
        ASSERT_NE(accessible, nullptr) << field;
        bool found = false;
        for (const auto& [other, relation] : accessible->relations(QAccessible::Label)) {
            found = found || other->object() == WidgetOf(label);
        }
        EXPECT_TRUE(found) << field << " is not labelled by " << label;
    }
}

// The names are for listeners only: what the window shows stays as laid out, and a text
// box's content never becomes its name.
TEST_F(Accessibility, CaptionsAndContentStayAsShown) {
    EXPECT_EQ(frame->mStart->Caption(), "С О З Д А Т Ь      П И С Ь М А"_w);
    auto* label = dynamic_cast<TLabel*>(frame->FindComponent(Text("tFrom")));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->Caption(), Text("OT:"));
    EXPECT_EQ(Interface("Subject")->text(QAccessible::Value).toStdString(), "Привет!");
}

// The window is a frame named by its caption; its controls come in tab order, then the
// others as laid out, though they are painted in the layout's order.
TEST_F(Accessibility, MainWindowIsAFrameReadInTabOrder) {
    QAccessibleInterface* window = Of(frame->Widget());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(Said(window, QAccessible::Name), "Oxa Brevolta v1.0");
    const char* const order[] = {"From",      "Subject",   "Mails",     "Message",   "mStart",
                                 "mQuit",     "Progress",  "tFrom",     "tTo",       "tSubject",
                                 "bMessLoad", "bMessSave", "bMailLoad", "bMailSave", "tOxa",
                                 "tBrev",     "tOlta"};
    ASSERT_EQ(window->childCount(), static_cast<int>(std::size(order)));
    for (int i = 0; i < window->childCount(); ++i) {
        QAccessibleInterface* child = window->child(i);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->object(), WidgetOf(order[i])) << "place " << i << " is not " << order[i];
        EXPECT_EQ(window->indexOfChild(child), i) << order[i];
        EXPECT_EQ(child->parent(), window) << order[i];
    }
    // Painting keeps the layout's order: the From box is still the last but one created.
    EXPECT_EQ(frame->Widget()->children().indexOf(WidgetOf("From")),
              frame->Widget()->children().indexOf(WidgetOf("Progress")) - 1);
}

// Open, every text box is editable; after a batch has locked them, read-only and no longer
// editable, and nothing that an assistive tool asks changes their text.
TEST_F(Accessibility, LockedBoxesAreReadOnlyAndNotEditable) {
    const char* const boxes[] = {"From", "Subject", "Mails", "Message"};
    for (const char* box : boxes) {
        const QAccessible::State state = Interface(box)->state();
        EXPECT_TRUE(state.editable && !state.readOnly) << box << " while open";
    }
    TempDir out;
    person.ConfirmFolder(out.Path());
    frame->mStartClick(frame->mStart);
    ASSERT_TRUE(frame->From->ReadOnly());
    for (const char* box : boxes) {
        const QAccessible::State state = Interface(box)->state();
        EXPECT_TRUE(state.readOnly && !state.editable) << box << " once locked";
    }
    QAccessibleInterface* from = Interface("From");
    from->editableTextInterface()->insertText(0, QStringLiteral("x"));
    from->setText(QAccessible::Value, QStringLiteral("other@example.com"));
    EXPECT_EQ(frame->From->GetText(), Text("Mail@Example.com"));
}

// An open one-line box is edited through the box, so its change notification runs.
TEST_F(Accessibility, AnOpenBoxTakesTextFromAssistiveTools) {
    QAccessibleInterface* subject = Interface("Subject");
    ASSERT_NE(subject->editableTextInterface(), nullptr);
    subject->editableTextInterface()->replaceText(0, subject->textInterface()->characterCount(),
                                                  QString());
    EXPECT_EQ(frame->Subject->GetText(), Text());
    EXPECT_FALSE(frame->mStart->Enabled());
    subject->editableTextInterface()->insertText(0, QStringLiteral("Hi"));
    EXPECT_EQ(frame->Subject->GetText(), Text("Hi"));
    EXPECT_EQ(Said(subject, QAccessible::Value), "Hi");
    EXPECT_TRUE(frame->mStart->Enabled());
}

// A control that runs a menu item's handler offers the item's action with its shortcut: the
// load and save buttons their press, the logo the help item's caption.
TEST_F(Accessibility, ControlsOfferTheActionAndKeyOfTheirMenuItem) {
    const struct {
        const char* control;
        const char* action;  // null: the ordinary press
        const char* keys;    // empty: none
    } rows[] = {
        {"bMessLoad", nullptr, "Ctrl+L"}, {"bMessSave", nullptr, "Ctrl+S"},
        {"bMailLoad", nullptr, "Alt+L"},  {"bMailSave", nullptr, "Alt+S"},
        {"tOxa", "Помощь", "F1"},         {"tBrev", "Помощь", "F1"},
        {"tOlta", "Помощь", "F1"},        {"mStart", nullptr, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.control);
        QAccessibleActionInterface* actions = Interface(row.control)->actionInterface();
        ASSERT_NE(actions, nullptr);
        const QString action =
            row.action ? QString::fromUtf8(row.action) : QAccessibleActionInterface::pressAction();
        ASSERT_FALSE(actions->actionNames().isEmpty());
        EXPECT_EQ(actions->actionNames().front(), action);
        const QStringList keys = actions->keyBindingsForAction(action);
        EXPECT_EQ(keys.join(QLatin1Char(' ')).toStdString(), row.keys);
        EXPECT_EQ(Said(Interface(row.control), QAccessible::Accelerator), row.keys);
    }
}

// The logo's action runs the click's handler: the welcome box, once the request is answered.
TEST_F(Accessibility, LogoActionShowsTheHelpBox) {
    const std::size_t before = person.boxes.size();
    Interface("tBrev")->actionInterface()->doAction(QString::fromUtf8("Помощь"));
    QApplication::processEvents();
    ASSERT_EQ(person.boxes.size(), before + 1);
    EXPECT_EQ(person.boxes.back().caption, "Вас приветствует Oxa Brevolta!"_w);
}

// A menu item's name is its caption alone; its shortcut is its key.
TEST_F(Accessibility, MenuItemsNameTheirShortcutApart) {
    const struct {
        TMenuItem* item;
        const char* name;
        const char* keys;
    } rows[] = {
        {frame->msSelectAll, "Выделить всё", "Ctrl+A"},
        {frame->msLoad, "Загрузить из файла", "Ctrl+L"},
        {frame->mmSave, "Сохранить в файл", "Alt+S"},
        {frame->mHelp, "Помощь", "F1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QAccessibleInterface* item = Of(row.item->Action());
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->role(), QAccessible::MenuItem);
        EXPECT_EQ(Said(item, QAccessible::Name), row.name);
        EXPECT_EQ(Said(item, QAccessible::Accelerator), row.keys);
        const QAccessibleActionInterface* actions = item->actionInterface();
        ASSERT_NE(actions, nullptr);
        EXPECT_EQ(
            actions->keyBindingsForAction(QAccessibleActionInterface::pressAction()).join(' '),
            QStringLiteral(";;") + QString::fromUtf8(row.keys));
    }
    EXPECT_TRUE(Of(frame->mHelp->Action())->state().invisible);
}

// Every message box is an alert: named by its caption, its text said by its label alone (a
// description would be read after the label), the icon's meaning spoken by the icon.
TEST(MessageBoxAccessibility, EveryBoxIsAnAlertThatSaysItsIcon) {
    const struct {
        UINT flags;
        const char* icon;  // null: no icon
    } rows[] = {
        {0x10, "Ошибка"},     {0x20, "Вопрос"}, {0x30, "Предупреждение"},
        {0x40, "Информация"}, {0x00, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.flags);
        MessageBoxRequest request;
        request.caption = "Готово!"_w;
        request.text = "Файлы успешно созданы!"_w;
        request.flags = row.flags;
        MessageBoxWindow box(request);
        box.show();
        QAccessibleInterface* alert = Of(&box);
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->role(), QAccessible::AlertMessage);
        EXPECT_EQ(Said(alert, QAccessible::Name), "Готово!");
        EXPECT_EQ(Said(alert, QAccessible::Description), "");
        std::string icon;
        std::string text;
        for (int i = 0; i < alert->childCount(); ++i) {
            if (alert->child(i)->role() == QAccessible::Graphic) {
                icon = Said(alert->child(i), QAccessible::Name);
            }
            if (alert->child(i)->role() == QAccessible::StaticText) {
                text = Said(alert->child(i), QAccessible::Name);
            }
        }
        EXPECT_EQ(text, "Файлы успешно созданы!");
        EXPECT_EQ(icon, row.icon ? row.icon : "");
    }
}

// ---- Every one-line box, the program's own and Qt's in the dialogs

// The texts a box is asked about at every offset, by every boundary: the answer comes at once,
// a line is the whole text and the word at the end of an address is its last word.
void ExpectEveryOffsetAnswers(QLineEdit* line, const char* where) {
    SCOPED_TRACE(where);
    QAccessibleInterface* described = Of(line);
    ASSERT_NE(described, nullptr);
    QAccessibleTextInterface* read = described->textInterface();
    ASSERT_NE(read, nullptr);
    for (const char* utf8 :
         {"", "word", "Привет, мир", "ivanov@firma.ru", "/home/", "ab  ", "!?."}) {
        const QString text = QString::fromUtf8(utf8);
        line->setText(text);
        const int length = static_cast<int>(text.size());
        for (const auto boundary : {QAccessible::CharBoundary, QAccessible::WordBoundary,
                                    QAccessible::SentenceBoundary, QAccessible::LineBoundary}) {
            for (int offset = -1; offset <= length + 1; ++offset) {
                int start = -2, end = -2;
                const QString at = read->textAtOffset(offset, boundary, &start, &end);
                EXPECT_EQ(at, start < 0 ? QString() : text.mid(start, end - start)) << utf8;
                read->textBeforeOffset(offset, boundary, &start, &end);
                read->textAfterOffset(offset, boundary, &start, &end);
            }
        }
        int start = 0, end = 0;
        EXPECT_EQ(read->textAtOffset(0, QAccessible::LineBoundary, &start, &end), text);
        // One run of attributes holds the whole text: a screen reader reads a line run by
        // run, and an empty run cost it the last character.
        read->attributes(length / 2, &start, &end);
        EXPECT_EQ(std::make_pair(start, end), std::make_pair(0, length)) << utf8;
    }
    line->setText(QStringLiteral("ivanov@firma.ru"));
    int start = 0, end = 0;
    EXPECT_EQ(read->textAtOffset(15, QAccessible::WordBoundary, &start, &end),
              QStringLiteral("ru"));
    EXPECT_EQ(Said(described, QAccessible::Value), "ivanov@firma.ru");
}

// Ctrl+Left stops where the words a screen reader reads start.
TEST_F(Accessibility, WordKeysStopWhereWordsStart) {
    auto* from = static_cast<QLineEdit*>(WidgetOf("From"));
    ExpectEveryOffsetAnswers(from, "От");
    ExpectEveryOffsetAnswers(static_cast<QLineEdit*>(WidgetOf("Subject")), "Тема");
    from->setText(QStringLiteral("ivanov@firma.ru"));
    from->setFocus();
    from->end(false);
    QAccessibleTextInterface* read = Of(from)->textInterface();
    std::vector<int> stops;
    for (int press = 0; press < 5; ++press) {
        QTest::keyClick(from, Qt::Key_Left, Qt::ControlModifier);
        const int caret = from->cursorPosition();
        stops.push_back(caret);
        int start = 0, end = 0;
        read->textAtOffset(caret, QAccessible::WordBoundary, &start, &end);
        EXPECT_EQ(start, caret);
    }
    EXPECT_EQ(stops, (std::vector<int>{13, 12, 7, 6, 0}));
}

TEST_F(Accessibility, QtsOwnLineEditsInTheDialogsAnswerToo) {
    TempDir root;
    FileDialogRequest request;
    request.title = "Open";
    request.filter = "Все файлы|*.*"_w;
    request.fileName = Text(root / "list.txt");
    bool ran = false;
    WhileDialogOpen([&](QDialog& dialog) {
        auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        ran = true;
        ExpectEveryOffsetAnswers(name, "Имя файла");
        for (QLineEdit* other : dialog.findChildren<QLineEdit*>()) {
            EXPECT_NE(Of(other)->textInterface(), nullptr);
        }
    });
    RunFileDialog(request);
    EXPECT_TRUE(ran);

    ran = false;
    RunPicker(ProgramPickerRequest(root.Path()), [&](QDialog& shown) {
        ExpectEveryOffsetAnswers(shown.findChild<QLineEdit*>("location"), "Папка");
        shown.findChild<QLineEdit*>("location")->setText(QString::fromStdString(root.Path()));
        WhileNameBoxOpen(shown, [&](QDialog& ask) {
            ran = true;
            ExpectEveryOffsetAnswers(ask.findChild<QLineEdit*>("name"), "Новая папка");
        });
        QTest::mouseClick(shown.findChild<QPushButton*>("newFolder"), Qt::LeftButton);
    });
    EXPECT_TRUE(ran);
}

// ---- The folder picker and its new-folder box

// The picker reads out its instruction and names its tree; a refusal describes the location
// box until the person types again.
TEST(FolderPickerAccessibility, RefusalDescribesTheLocationBox) {
    TempDir root;
    const QString missing = QString::fromStdString(root / "missing");
    bool ran = false;
    RunPicker(ProgramPickerRequest(root.Path()), [&](QDialog& shown) {
        ran = true;
        EXPECT_EQ(Said(Of(&shown), QAccessible::Description),
                  "Укажите каталог для создания набора писем...");
        EXPECT_EQ(Said(Of(shown.findChild<QTreeView*>("tree")), QAccessible::Name), "Папки");
        auto* location = shown.findChild<QLineEdit*>("location");
        auto* refusal = shown.findChild<QLabel*>("problem");
        ASSERT_TRUE(location && refusal);
        EXPECT_EQ(Said(Of(location), QAccessible::Description), "");

        location->setText(missing);
        Press(shown, QDialogButtonBox::Ok);
        ASSERT_TRUE(refusal->isVisible());
        EXPECT_EQ(Of(location)->text(QAccessible::Description), refusal->text());
        EXPECT_EQ(Of(location)->text(QAccessible::Description),
                  QString::fromUtf8("Папки «") + missing + QString::fromUtf8("» нет."));

        QTest::keyClick(location, Qt::Key_Backspace);
        EXPECT_FALSE(refusal->isVisible());
        EXPECT_EQ(Said(Of(location), QAccessible::Description), "");
    });
    EXPECT_TRUE(ran);
}

TEST(FolderPickerAccessibility, NewFolderRefusalDescribesTheNameBox) {
    TempDir root;
    bool ran = false;
    RunPicker(ProgramPickerRequest(root.Path()), [&](QDialog& shown) {
        shown.findChild<QLineEdit*>("location")->setText(QString::fromStdString(root.Path()));
        WhileNameBoxOpen(shown, [&](QDialog& ask) {
            ran = true;
            auto* name = ask.findChild<QLineEdit*>("name");
            auto* refusal = ask.findChild<QLabel*>("problem");
            ASSERT_TRUE(name && refusal);
            name->setText(QStringLiteral(".."));
            Press(ask, QDialogButtonBox::Ok);
            ASSERT_TRUE(refusal->isVisible());
            EXPECT_EQ(Of(name)->text(QAccessible::Description), refusal->text());
            QTest::keyClick(name, Qt::Key_Backspace);
            EXPECT_EQ(Said(Of(name), QAccessible::Description), "");
        });
        QTest::mouseClick(shown.findChild<QPushButton*>("newFolder"), Qt::LeftButton);
    });
    EXPECT_TRUE(ran);
}

}  // namespace
