// The keyboard focus and the push buttons' keys as a person meets them: the first control of
// the tab order focused with its text selected when the window comes up or is activated with
// no control focused, Tab and Shift+Tab entering a one-line box with its text selected and a
// click not, the focus left on the window itself when its control is disabled, and Enter
// clicking the focused push button as Space does. Keys and clicks go in through the window,
// as the window system delivers them.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <filesystem>
#include <functional>
#include <string>

#include "DialogRuns.h"
#include "FolderBrowserDialog.h"
#include "MainWindowFixture.h"
#include "MessageBoxWindow.h"
#include "QtText.h"
#include "Registry.h"
#include "ShellApi.h"

namespace {

const Text kWelcomeCaption = "Вас приветствует Oxa Brevolta!"_w;

class FocusAndKeys : public MainWindowFixture {
  protected:
    // As start-up does after the window's creation: shown, then activated by the system.
    void ShowAsStartUpDoes() {
        frame->Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame->Widget()));
    }

    QWindow* Window() const { return frame->Widget()->windowHandle(); }

    TControl* Control(const char* name) const {
        return dynamic_cast<TControl*>(frame->FindComponent(Text(name)));
    }

    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(Window(), key, modifiers);
    }

    void ClickOn(TControl* control) {
        const QRect place = control->Widget()->geometry();
        QTest::mouseClick(Window(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(place.left() + 8, place.center().y()));
    }

    // The control with the keyboard focus; "form" for the window itself.
    std::string Focused() const {
        if (QApplication::activeWindow() != frame->Widget()) {
            return "inactive";
        }
        QWidget* focus = QApplication::focusWidget();
        if (!focus) {
            return "form";
        }
        const TControl* control = TControl::FromWidget(focus);
        return control ? control->Name().Bytes() : "?";
    }

    static Text Selected(TEdit* edit) {
        return FromQString(static_cast<QLineEdit*>(edit->Widget())->selectedText());
    }

    int Welcomes() const {
        int n = 0;
        for (const MessageBoxRequest& box : person.boxes) {
            n += box.caption == kWelcomeCaption;
        }
        return n;
    }

    // A launch that is not the first: no welcome box at start-up.
    void NotTheFirstLaunch() {
        TRegistry registry;
        registry.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.OpenKey("Software\\Velkor\\Applications", true));
        registry.WriteInteger(AppVersionName, 3);
    }
};

// ---- Focus

class StartUpFocus : public FocusAndKeys, public testing::WithParamInterface<bool> {};

// With the real welcome box on a first launch (closed by Enter), and without it.
TEST_P(StartUpFocus, FromHasTheFocusWithItsTextSelected) {
    const bool welcome = GetParam();
    bool closed = false;
    std::function<void()> closeBox;
    if (welcome) {
        SetPerson(nullptr);
        closeBox = [&] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (auto* shown = dynamic_cast<MessageBoxWindow*>(window);
                    shown && shown->isVisible()) {
                    // The box deletes itself once closed.
                    const QPointer<MessageBoxWindow> box = shown;
                    QApplication::setActiveWindow(box);
                    QTest::keyClick(box->windowHandle(), Qt::Key_Return);
                    closed = !box || !box->isVisible();
                    if (!closed) {
                        box->reject();
                    }
                    return;
                }
            }
            QTimer::singleShot(10, closeBox);
        };
        QTimer::singleShot(0, closeBox);
        CreateWindow();
        SetPerson(&person);
        EXPECT_TRUE(closed) << "Enter did not close the welcome box";
    } else {
        NotTheFirstLaunch();
        CreateWindow();
        EXPECT_EQ(Welcomes(), 0);
    }
    ShowAsStartUpDoes();
    EXPECT_EQ(Focused(), "From");
    EXPECT_EQ(Selected(frame->From), "Mail@Example.com");

    // The first key replaces the sender, and touches no recipient.
    const Text mails = frame->Mails->Lines().GetText();
    Press(Qt::Key_X);
    EXPECT_EQ(frame->From->GetText(), "x");
    EXPECT_EQ(frame->Mails->Lines().GetText(), mails);
}

INSTANTIATE_TEST_SUITE_P(WelcomeBox, StartUpFocus, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Shown" : "NotShown";
                         });

TEST_F(FocusAndKeys, TabAndShiftTabGoByTheTabOrderAndSelectAOneLineBox) {
    NotTheFirstLaunch();
    CreateWindow();
    ShowAsStartUpDoes();
    const struct {
        Qt::KeyboardModifiers modifiers;
        const char* focus;
        Text selected;  // of the box entered, when it is a one-line box
    } steps[] = {
        {Qt::NoModifier, "Subject", "Привет!"_w},
        {Qt::NoModifier, "Mails", {}},
        {Qt::NoModifier, "Message", {}},
        {Qt::NoModifier, "mStart", {}},
        {Qt::NoModifier, "mQuit", {}},
        {Qt::NoModifier, "From", "Mail@Example.com"},
        {Qt::ShiftModifier, "mQuit", {}},
        {Qt::ShiftModifier, "mStart", {}},
        {Qt::ShiftModifier, "Message", {}},
        {Qt::ShiftModifier, "Mails", {}},
        {Qt::ShiftModifier, "Subject", "Привет!"_w},
        {Qt::ShiftModifier, "From", "Mail@Example.com"},
    };
    for (const auto& step : steps) {
        const std::string from = Focused();
        Press(Qt::Key_Tab, step.modifiers);
        const std::string trace =
            (step.modifiers ? "Shift+Tab from " : "Tab from ") + from + " to " + step.focus;
        ASSERT_EQ(Focused(), step.focus) << trace;
        if (!step.selected.IsEmpty()) {
            EXPECT_EQ(Selected(static_cast<TEdit*>(Control(step.focus))), step.selected) << trace;
        }
    }
}

TEST_F(FocusAndKeys, AClickPlacesTheCaretAndActivationGivesTheFocusBack) {
    NotTheFirstLaunch();
    CreateWindow();
    ShowAsStartUpDoes();
    Press(Qt::Key_Tab);
    ASSERT_EQ(Focused(), "Subject");

    // Another window comes to the front and goes again: the box keeps focus and selection.
    QApplication::setActiveWindow(nullptr);
    QApplication::setActiveWindow(frame->Widget());
    EXPECT_EQ(Focused(), "Subject");
    EXPECT_EQ(Selected(frame->Subject), "Привет!"_w);

    for (TEdit* edit : {frame->From, frame->Subject}) {
        ClickOn(edit);
        EXPECT_EQ(Focused(), edit->Name().Bytes());
        EXPECT_EQ(Selected(edit), Text()) << edit->Name().Bytes();
    }
    QApplication::setActiveWindow(nullptr);
    QApplication::setActiveWindow(frame->Widget());
    EXPECT_EQ(Focused(), "Subject");
    EXPECT_EQ(Selected(frame->Subject), Text());
}

// The window holds the focus once its focused control is disabled. Each row disables the
// focused Create button and then does one thing a person might.
TEST_F(FocusAndKeys, DisablingTheFocusedControlLeavesTheFocusOnTheWindow) {
    NotTheFirstLaunch();
    CreateWindow();
    ShowAsStartUpDoes();
    int quits = 0;
    frame->mQuit->OnClick = [&quits](TObject*) { ++quits; };
    const struct {
        const char* name;
        std::function<void()> act;
        const char* focus;
        int welcomes;
    } rows[] = {
        {"Space", [&] { Press(Qt::Key_Space); }, "form", 0},
        {"Enter", [&] { Press(Qt::Key_Return); }, "form", 0},
        {"a letter", [&] { Press(Qt::Key_Q); }, "form", 0},
        {"F1", [&] { Press(Qt::Key_F1); }, "form", 1},
        {"Tab", [&] { Press(Qt::Key_Tab); }, "From", 0},
        {"Shift+Tab", [&] { Press(Qt::Key_Tab, Qt::ShiftModifier); }, "mQuit", 0},
        {"a click", [&] { ClickOn(frame->Subject); }, "Subject", 0},
        {"activation",
         [&] {
             QApplication::setActiveWindow(nullptr);
             QApplication::setActiveWindow(frame->Widget());
         },
         "From", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        frame->mStart->SetEnabled(true);
        frame->mStart->Widget()->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(Focused(), "mStart");
        frame->mStart->SetEnabled(false);
        ASSERT_EQ(Focused(), "form");
        person.boxes.clear();
        row.act();
        EXPECT_EQ(Focused(), row.focus);
        EXPECT_EQ(Welcomes(), row.welcomes);
        if (std::string(row.focus) == "From") {
            EXPECT_EQ(Selected(frame->From), "Mail@Example.com");
        }
    }
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(frame->From->GetText(), "Mail@Example.com");
}

// The batch, started with Enter on its button, locks the inputs: no key reaches Quit.
TEST_F(FocusAndKeys, AfterTheBatchTheFocusIsOnTheWindow) {
    NotTheFirstLaunch();
    CreateWindow();
    ShowAsStartUpDoes();
    TempDir out;
    person.ConfirmFolder(out.Path());
    for (int i = 0; i < 4; ++i) {
        Press(Qt::Key_Tab);
    }
    ASSERT_EQ(Focused(), "mStart");
    Press(Qt::Key_Return);
    ASSERT_EQ(LettersCreated, 1);
    ASSERT_TRUE(Exists(out / "MailMsg_0.msg"));
    EXPECT_EQ(Focused(), "form");
    Press(Qt::Key_Space);
    Press(Qt::Key_Return);
    EXPECT_FALSE(app->Terminated());
    EXPECT_EQ(Focused(), "form");
    Press(Qt::Key_F1);
    EXPECT_EQ(Welcomes(), 1);
}

// ---- Push buttons

TEST_F(FocusAndKeys, EnterAndSpaceClickTheFocusedPushButton) {
    NotTheFirstLaunch();
    CreateWindow();
    ShowAsStartUpDoes();
    int starts = 0, quits = 0;
    frame->mStart->OnClick = [&starts](TObject*) { ++starts; };
    frame->mQuit->OnClick = [&quits](TObject*) { ++quits; };
    const struct {
        const char* button;
        const char* keyName;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int starts, quits;
    } rows[] = {
        {"mStart", "Enter", Qt::Key_Return, Qt::NoModifier, 1, 0},
        {"mStart", "keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, 1, 0},
        {"mStart", "Space", Qt::Key_Space, Qt::NoModifier, 1, 0},
        {"mQuit", "Enter", Qt::Key_Return, Qt::NoModifier, 0, 1},
        {"mQuit", "keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, 0, 1},
        {"mQuit", "Space", Qt::Key_Space, Qt::NoModifier, 0, 1},
        // Enter with a modifier is not the button's key.
        {"mStart", "Shift+Enter", Qt::Key_Return, Qt::ShiftModifier, 0, 0},
        {"mQuit", "Ctrl+Enter", Qt::Key_Return, Qt::ControlModifier, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.keyName) + " on " + row.button);
        starts = quits = 0;
        Control(row.button)->Widget()->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(Focused(), row.button);
        Press(row.key, row.modifiers);
        EXPECT_EQ(starts, row.starts);
        EXPECT_EQ(quits, row.quits);
    }
}

// Alt with a key that types a character is a system key: it types nothing into any box, in
// whatever layout the character comes from, while the menu shortcuts it is bound to still act
// where they act, and the same key without Alt still types.
TEST_F(FocusAndKeys, AltWithACharacterKeyTypesNothingInAnyBox) {
    NotTheFirstLaunch();
    CreateWindow();
    ShowAsStartUpDoes();
    const struct {
        const char* name;
        Qt::Key key;
        const char16_t* text;
        Qt::KeyboardModifiers modifiers;
        const char* typed;  // what the box gains, in Windows-1251
        // In the recipient list the key opens the file dialog of that title, if any: the
        // Russian layout's key goes by its place, which only the window system tells.
        Text dialogInMails;
    } keys[] = {
        {"Alt+L", Qt::Key_L, u"l", Qt::AltModifier, "",
         "Укажите файл со списком e-mail адресов."_w},
        {"Alt+S", Qt::Key_S, u"s", Qt::AltModifier, "",
         "Укажите файл, куда сохранить список e-mail`ов."_w},
        {"Alt+5", Qt::Key_5, u"5", Qt::AltModifier, "", {}},
        {"Alt+Shift+L", Qt::Key_L, u"L", Qt::AltModifier | Qt::ShiftModifier, "", {}},
        // The key that bears L in the Russian layout.
        {"Alt+Д", static_cast<Qt::Key>(0x414), u"д", Qt::AltModifier, "", {}},
        {"L", Qt::Key_L, u"l", Qt::NoModifier, "l", {}},
        {"Д", static_cast<Qt::Key>(0x414), u"д", Qt::NoModifier, "\xE4", {}},
    };
    for (const char* box : {"From", "Subject", "Mails", "Message"}) {
        auto* edit = dynamic_cast<TEdit*>(Control(box));
        auto* memo = dynamic_cast<TMemo*>(Control(box));
        auto text = [&] { return edit ? edit->GetText() : memo->Lines().GetText(); };
        for (const auto& key : keys) {
            SCOPED_TRACE(std::string(key.name) + " in " + box);
            if (edit) {
                edit->SetTextQuietly("abc");
                static_cast<QLineEdit*>(edit->Widget())->end(false);
            } else {
                memo->SetTextQuietly("abc");
                memo->SetSelStart(3);
            }
            Control(box)->Widget()->setFocus(Qt::OtherFocusReason);
            ASSERT_EQ(Focused(), box);
            person.fileDialogs.clear();
            const bool asks = std::string(box) == "Mails" && !key.dialogInMails.IsEmpty();
            if (asks) {
                person.fileAnswers.push_back({});
            }
            QTest::sendKeyEvent(QTest::Click, Window(), key.key, QString::fromUtf16(key.text),
                                key.modifiers);
            EXPECT_EQ(text(), Text("abc") + Text(key.typed));
            ASSERT_EQ(person.fileDialogs.size(), asks ? 1u : 0u);
            if (asks) {
                EXPECT_EQ(person.fileDialogs[0].title, key.dialogInMails);
            }
        }
    }
}

// The same holds in a line edit of Qt's own inside a dialog, where Alt with the underlined
// letter of a button still presses it.
TEST(DialogKeys, AltWithACharacterKeyTypesNothingInQtsOwnBoxesAndMnemonicsStillWork) {
    QDialog dialog;
    auto* box = new QLineEdit(&dialog);
    auto* button = new QPushButton(QStringLiteral("&Open"), &dialog);
    button->move(0, 40);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    box->setFocus();
    QWindow* window = dialog.windowHandle();
    QTest::sendKeyEvent(QTest::Click, window, Qt::Key_L, QStringLiteral("l"), Qt::AltModifier);
    QTest::sendKeyEvent(QTest::Click, window, static_cast<Qt::Key>(0x414), QStringLiteral(u"д"),
                        Qt::AltModifier);
    EXPECT_EQ(box->text(), QString());
    QTest::sendKeyEvent(QTest::Click, window, Qt::Key_L, QStringLiteral("l"), Qt::NoModifier);
    EXPECT_EQ(box->text(), QStringLiteral("l"));
    QTest::keyClick(window, Qt::Key_O, Qt::AltModifier);
    // The button shows itself pressed a moment before it clicks.
    EXPECT_TRUE(QTest::qWaitFor([&clicks] { return clicks == 1; }, 2000));
    EXPECT_EQ(box->text(), QStringLiteral("l"));
}

// In the folder browser, OK is the default button; a key on another focused button clicks that
// one: "Новая папка" asks for a name instead of taking the folder, and in the name box Cancel
// closes it without making one.
TEST(DialogKeys, EnterAndSpaceClickTheFocusedButtonOfTheFolderBrowser) {
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {
        {"Enter", Qt::Key_Return, Qt::NoModifier},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
        {"Space", Qt::Key_Space, Qt::NoModifier},
    };
    // Focuses the button and presses the key through its window.
    auto press = [](QPushButton* button, Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QApplication::setActiveWindow(button->window());
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasFocus());
        QTest::keyClick(button->window()->windowHandle(), key, modifiers);
    };
    for (const auto& key : keys) {
        SCOPED_TRACE(key.name);
        TempDir temp;
        const FolderBrowseRequest request = PickerRequest(temp.Path());
        FolderBrowserWindow window;
        bool asked = false, askClosed = false, stayedOpen = false, closed = false;
        QTimer::singleShot(0, [&] {
            auto* browser = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(browser, nullptr);
            // Space clicks on its release, and the events in between may run this first.
            int tries = 0;
            std::function<void()> answerAsk = [&, browser] {
                auto* ask = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (!ask || ask == browser) {
                    if (++tries < 100) {
                        QTimer::singleShot(10, answerAsk);
                    }
                    return;
                }
                asked = true;
                press(ask->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel),
                      key.key, key.modifiers);
                askClosed = !ask->isVisible();
                if (ask->isVisible()) {
                    ask->reject();
                }
            };
            QTimer::singleShot(0, answerAsk);
            press(browser->findChild<QPushButton*>("newFolder"), key.key, key.modifiers);
            stayedOpen = browser->isVisible();
            press(browser->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel),
                  key.key, key.modifiers);
            closed = !browser->isVisible();
            if (browser->isVisible()) {
                browser->reject();
            }
        });
        const FolderBrowseAnswer answer = RunFolderBrowserDialog(request, window);
        EXPECT_TRUE(asked);
        EXPECT_TRUE(askClosed);
        EXPECT_TRUE(stayedOpen);
        EXPECT_TRUE(closed);
        EXPECT_FALSE(answer.confirmed);
        EXPECT_TRUE(std::filesystem::is_empty(temp.Path()));
    }
}

}  // namespace
