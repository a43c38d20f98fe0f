// The main window as built from its layout, its keys and menus, start-up and shutdown.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QFontInfo>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "MainWindowFixture.h"
#include "QtText.h"

namespace {

// Builds a fresh main window for each test and checks it from outside: through its named
// components, the Qt widgets and actions beneath them, and the events a person would cause. The
// fixture's person stands in for the user, recording message boxes and file dialogs and holding
// the answers that dialogs will get. A test that reuses these records in a loop has to clear them
// between rows, or one row's boxes count towards the next. SetUp creates the window without
// showing it, so tests that depend on focus, shortcuts or popups call ShowWindow first.
class MainWindow : public MainWindowFixture {
  protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        CreateWindow();
        person.boxes.clear();  // a first-launch greeting is not what these tests look at
    }

    // Shortcuts and focusWidget work only in an active window, so exposure alone is not enough and
    // the window is activated too. A failed ASSERT here leaves just this helper; the calling test
    // still runs on.
    void ShowWindow() {
        frame->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame->Widget()));
        QApplication::setActiveWindow(frame->Widget());
    }

    // Finds a control by its layout name. The result is null when the component is of another
    // kind, such as a menu item, so a name taken from a table has to name a control before it is
    // used.
    TControl* Control(const char* name) {
        return dynamic_cast<TControl*>(frame->FindComponent(Text(name)));
    }

    // Tries the control classes in turn, because each keeps its text behind a different call. A
    // control that matches none, such as the progress bar, gives an empty Text, which is what its
    // layout row expects.
    Text TextOf(TControl* control) {
        if (auto* c = dynamic_cast<TLabel*>(control)) {
            return c->Caption();
        }
        if (auto* c = dynamic_cast<TButtonControl*>(control)) {
            return c->Caption();
        }
        if (auto* c = dynamic_cast<TEdit*>(control)) {
            return c->GetText();
        }
        if (auto* c = dynamic_cast<TMemo*>(control)) {
            return c->Lines().GetText();
        }
        return Text();
    }

    // Counts by caption, so error reports and other boxes in the same record do not add to the
    // result. Each comparison adds 0 or 1.
    int WelcomeBoxes() const {
        int n = 0;
        for (const MessageBoxRequest& box : person.boxes) {
            n += box.caption == "Вас приветствует Oxa Brevolta!"_w;
        }
        return n;
    }
};

// One control's expected state. Position is relative to the window. A null family skips the three
// font checks, as for the progress bar, and a null popup means the control has no menu of its own.
struct ControlRow {
    const char* name;
    const char* kind;
    int left, top, width, height;
    Text text;
    const char* family;  // the face drawn, after substitution
    int pixels;          // drawn pixel height
    bool bold;
    const char* popup;
};

// The rows stand in creation order, since they are matched to the window's children by index as
// well as by name. A control added to or moved in the layout needs its row at the same place here.
TEST_F(MainWindow, ControlsMatchTheLayout) {
    const std::vector<ControlRow> rows = {
        {"tFrom", "label", 5, 8, 50, 16, "OT:", "Liberation Mono", 13, true, nullptr},
        {"tTo", "label", 280, 8, 50, 16, "KOM\xD3:", "Liberation Mono", 13, true, nullptr},
        {"tSubject", "label", 5, 33, 50, 16, "ТЕМА:"_w, "Liberation Mono", 13, true, nullptr},
        {"bMessLoad", "speed", 5, 80, 175, 16, "ЗАГРУЗИТЬ ТЕКСТ ИЗ ФАЙЛА"_w, "DejaVu Sans", 9,
         false, nullptr},
        {"bMessSave", "speed", 5, 95, 175, 16, "СОХРАНИТЬ ТЕКСТ В ФАЙЛ"_w, "DejaVu Sans", 9, false,
         nullptr},
        {"bMailLoad", "speed", 330, 80, 175, 16, "ЗАГРУЗИТЬ АДРЕСА ИЗ ФАЙЛА"_w, "DejaVu Sans", 9,
         false, nullptr},
        {"bMailSave", "speed", 330, 95, 175, 16, "СОХРАНИТЬ АДРЕСА В ФАЙЛ"_w, "DejaVu Sans", 9,
         false, nullptr},
        {"tOxa", "label", 230, 72, 51, 16, "Oxa", "Liberation Sans", 13, true, nullptr},
        {"tBrev", "label", 220, 80, 68, 26, " BREV", "DejaVu Sans", 19, true, nullptr},
        {"tOlta", "label", 209, 100, 91, 16, "OLTA", "DejaVu Sans Mono", 13, false, nullptr},
        {"Mails", "memo", 330, 5, 175, 71, "mail@example.com", "Liberation Mono", 13, false,
         "pMail"},
        {"Subject", "edit", 55, 30, 210, 24, "Привет!"_w, "Liberation Mono", 13, false, nullptr},
        {"Message", "memo", 5, 115, 500, 175, "Текст сообщения."_w, "Liberation Mono", 13, false,
         "pMess"},
        {"mStart", "button", 5, 295, 225, 24,
         "\xD1 \xCE \xC7 \xC4 \xC0 \xD2 \xDC      \xCF \xC8 \xD1 \xDC \xCC \xC0", "DejaVu Sans", 9,
         true, nullptr},
        {"mQuit", "button", 280, 295, 225, 24,
         "\xC7 \xC0 \xCA \xD0 \xDCI \xD2 \xDC     \xCF \xD0 \xCE \xC3 \xD0 \xC0 \xCC \xCC \xD3",
         "DejaVu Sans", 9, true, nullptr},
        {"From", "edit", 55, 5, 210, 24, "Mail@Example.com", "Liberation Mono", 13, false, nullptr},
        {"Progress", "progress", 5, 60, 315, 11, "", nullptr, 0, false, nullptr},
    };
    // Creation order is paint order.
    const QObjectList& children = frame->Widget()->children();
    // The order matters where controls overlap: tOxa covers y 72 to 88 and tBrev starts at 80, so
    // the later one is painted over the earlier. Children that are not controls are left out of
    // the list.
    std::vector<std::string> order;
    for (QObject* child : children) {
        if (auto* control = TControl::FromWidget(qobject_cast<QWidget*>(child))) {
            order.push_back(control->Name().Bytes());
        }
    }
    // Stops the test on a count mismatch, because the loop below indexes order by the row number
    // and would otherwise read past its end.
    ASSERT_EQ(order.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ControlRow& row = rows[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(order[i], row.name);
        TControl* control = Control(row.name);
        ASSERT_NE(control, nullptr);
        // The first cast that succeeds names the kind. A control of an unlisted class becomes "?",
        // which fails the comparison with a readable message.
        const std::string kind = dynamic_cast<TLabel*>(control)         ? "label"
                                 : dynamic_cast<TSpeedButton*>(control) ? "speed"
                                 : dynamic_cast<TButton*>(control)      ? "button"
                                 : dynamic_cast<TEdit*>(control)        ? "edit"
                                 : dynamic_cast<TMemo*>(control)        ? "memo"
                                 : dynamic_cast<TProgressBar*>(control) ? "progress"
                                                                        : "?";
        EXPECT_EQ(kind, row.kind);
        EXPECT_EQ(control->Widget()->geometry(), QRect(row.left, row.top, row.width, row.height));
        EXPECT_EQ(TextOf(control), row.text);
        if (row.family) {
            const QFont font = control->Widget()->font();
            // QFontInfo gives the face Qt really found, not the one asked for, so this check
            // depends on the named fonts being installed where the tests run.
            EXPECT_EQ(QFontInfo(font).family().toStdString(), row.family);
            // pixelSize is -1 for a font set in points, so this also requires that the size was
            // set in pixels.
            EXPECT_EQ(font.pixelSize(), row.pixels);
            EXPECT_EQ(font.bold(), row.bold);
        }
        // Both sides are pointers to the same component, so a different menu with equal items
        // would not pass.
        EXPECT_EQ(control->PopupMenu(),
                  row.popup ? frame->FindComponent(Text(row.popup)) : nullptr);
    }
    EXPECT_EQ(frame->PopupMenu(), frame->HelpMenu);
    EXPECT_EQ(frame->Progress->Min(), 0);
    EXPECT_EQ(frame->Progress->Max(), 100);
    EXPECT_EQ(frame->Progress->Position(), 0);
    EXPECT_TRUE(frame->mStart->Enabled());
}

TEST_F(MainWindow, WindowFrameAndCaption) {
    ShowWindow();
    QWidget* window = frame->Widget();
    // The rightmost controls end at 505 (280 + 225 for mQuit), which leaves 5 pixels to the
    // window's edge, the same as the margin on the left.
    EXPECT_EQ(window->size(), QSize(510, 325));
    // Equal minimum and maximum sizes are what keep the person from resizing the window.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_EQ(FromQString(window->windowTitle()), AppVersionName);
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    // Hand-drawn pictures for the small sizes, renders of the scalable one for large screens.
    EXPECT_EQ(QApplication::windowIcon().availableSizes(),
              (QList<QSize>{QSize(16, 16), QSize(32, 32), QSize(48, 48), QSize(128, 128),
                            QSize(256, 256)}));
}

// Walks Qt's focus chain from From and keeps the controls that the Tab key can reach. The chain is
// a ring, so the walk ends when it comes back to its start.
TEST_F(MainWindow, TabOrderAndFocus) {
    ShowWindow();
    std::vector<std::string> order;
    QWidget* start = frame->From->Widget();
    QWidget* w = start;
    do {
        // The chain also holds widgets that are no control of the layout, and controls that take
        // no Tab focus; both are passed over without ending the walk.
        if (TControl* control = TControl::FromWidget(w);
            control && w->focusPolicy() & Qt::TabFocus) {
            order.push_back(control->Name().Bytes());
        }
        // The limit of 20 names ends the walk if the chain never returns to From. Six are
        // expected, so a repeating chain still shows up as a wrong list instead of a hang.
        w = w->nextInFocusChain();
    } while (w != start && order.size() < 20);
    EXPECT_EQ(order,
              (std::vector<std::string>{"From", "Subject", "Mails", "Message", "mStart", "mQuit"}));
    for (const char* name : {"tFrom", "tOxa", "bMessLoad", "bMailSave", "Progress"}) {
        EXPECT_FALSE(Control(name)->Widget()->focusPolicy() & Qt::TabFocus) << name;
    }
}

// Checks each menu item both as the program sees it (caption and shortcut number) and as Qt draws
// it. The action's text is the caption, a tab and the key's name; Qt puts what follows the tab in
// the menu's key column.
TEST_F(MainWindow, MenusAndTheirKeyTexts) {
    struct Row {
        const char* item;
        const char* menu;
        Text caption;
        // The key code plus a modifier: Ctrl+A is 16384 + 65 = 16449, and Alt+L is 32768 + 76 =
        // 32844. F1 has no modifier and stays 112.
        int shortCut;
        const char* shown;
        // The help item is hidden yet enabled: it is never seen in a menu, but its F1 key still
        // has to work.
        bool visible;
    };
    const std::vector<Row> rows = {
        {"msSelectAll", "pMess", "Выделить всё"_w, 16449, "Выделить всё\tCtrl+A", true},
        {"msLoad", "pMess", "Загрузить из файла"_w, 16460, "Загрузить из файла\tCtrl+L", true},
        {"msSave", "pMess", "Сохранить в файл"_w, 16467, "Сохранить в файл\tCtrl+S", true},
        {"mmSelectAll", "pMail", "Выделить всё"_w, 16449, "Выделить всё\tCtrl+A", true},
        {"mmLoad", "pMail", "Загрузить из файла"_w, 32844, "Загрузить из файла\tAlt+L", true},
        {"mmSave", "pMail", "Сохранить в файл"_w, 32851, "Сохранить в файл\tAlt+S", true},
        {"mHelp", "HelpMenu", "Помощь"_w, 112, "Помощь\tF1", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.item);
        auto* item = dynamic_cast<TMenuItem*>(frame->FindComponent(Text(row.item)));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->Menu(), frame->FindComponent(Text(row.menu)));
        EXPECT_EQ(item->Caption(), row.caption);
        EXPECT_EQ(item->ShortCut(), row.shortCut);
        EXPECT_EQ(item->Action()->text().toStdString(), row.shown);
        EXPECT_EQ(item->Visible(), row.visible);
        EXPECT_TRUE(item->Enabled());
    }
}

// What each key does, by where the focus is. Loads and saves show themselves by their
// dialog's title; select-all by the selection; help by the welcome box.
TEST_F(MainWindow, ShortcutRouting) {
    ShowWindow();
    struct Row {
        const char* focus;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* effect;  // "select", a dialog title, "welcome" or "" for nothing
    };
    // The rows keep bare pointers into these texts, so the texts must be named variables that live
    // as long as the table. Temporaries would leave the pointers dangling.
    const Text messLoad = "Укажите файл *.txt с текстом сообщения."_w;
    const Text messSave = "Укажите файл, куда сохранить текст сообщения."_w;
    const Text mailLoad = "Укажите файл со списком e-mail адресов."_w;
    const Text mailSave = "Укажите файл, куда сохранить список e-mail`ов."_w;
    const std::vector<Row> rows = {
        {"Message", Qt::Key_A, Qt::ControlModifier, "select"},
        {"Message", Qt::Key_L, Qt::ControlModifier, messLoad.c_str()},
        {"Message", Qt::Key_S, Qt::ControlModifier, messSave.c_str()},
        {"Message", Qt::Key_F1, Qt::NoModifier, "welcome"},
        {"Message", Qt::Key_L, Qt::AltModifier, ""},
        {"Message", Qt::Key_S, Qt::AltModifier, ""},
        {"Mails", Qt::Key_A, Qt::ControlModifier, "select"},
        {"Mails", Qt::Key_L, Qt::AltModifier, mailLoad.c_str()},
        {"Mails", Qt::Key_S, Qt::AltModifier, mailSave.c_str()},
        {"Mails", Qt::Key_F1, Qt::NoModifier, "welcome"},
        {"Mails", Qt::Key_L, Qt::ControlModifier, ""},
        {"Mails", Qt::Key_S, Qt::ControlModifier, ""},
        {"From", Qt::Key_F1, Qt::NoModifier, "welcome"},
        {"Subject", Qt::Key_F1, Qt::NoModifier, "welcome"},
        {"mStart", Qt::Key_F1, Qt::NoModifier, "welcome"},
        {"From", Qt::Key_L, Qt::ControlModifier, ""},
        {"Subject", Qt::Key_S, Qt::AltModifier, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.focus) + " " +
                     QKeySequence(row.key | row.modifiers).toString().toStdString());
        person.boxes.clear();
        person.fileDialogs.clear();
        person.fileAnswers.push_back({});  // cancel whatever dialog comes
        QWidget* target = Control(row.focus)->Widget();
        target->setFocus();
        if (auto* memo = dynamic_cast<TMemo*>(Control(row.focus))) {
            // Puts the caret at the end and drops a selection left by an earlier row. A selection
            // start of 0 afterwards then comes from select-all and not from the starting state.
            memo->SetSelStart(memo->GetTextLen());
        }
        QTest::keyClick(target, row.key, row.modifiers);
        // The effect is compared as bytes, in the encoding of Text, because the dialog titles in
        // the rows were made from Text values.
        const std::string effect = row.effect;
        if (effect == "select") {
            const auto* memo = dynamic_cast<TMemo*>(Control(row.focus));
            EXPECT_EQ(memo->SelStart(), 0);
            EXPECT_EQ(memo->SelLength(), memo->GetTextLen());
            EXPECT_TRUE(person.fileDialogs.empty());
        } else if (effect == "welcome") {
            EXPECT_EQ(WelcomeBoxes(), 1);
        } else if (effect.empty()) {
            EXPECT_TRUE(person.fileDialogs.empty());
            EXPECT_TRUE(person.boxes.empty());
        } else {
            ASSERT_EQ(person.fileDialogs.size(), 1u);
            EXPECT_EQ(person.fileDialogs[0].title.Bytes(), effect);
        }
        // The focus has to be back on the same control after a dialog or box, or the person's next
        // key would go elsewhere.
        EXPECT_EQ(QApplication::focusWidget(), target);
        // A row that opens no dialog leaves its cancel answer unused; clearing it keeps each row
        // at exactly one.
        person.fileAnswers.clear();
    }
}

// Disabling an item must also switch off its key, not just grey it in the menu. The saves are
// tried afterwards to show that the rest of the menu keeps working.
TEST_F(MainWindow, DisabledLoadItemsIgnoreTheirKeys) {
    ShowWindow();
    frame->msLoad->SetEnabled(false);
    frame->mmLoad->SetEnabled(false);
    // One cancel for each load key, so a dialog that did open would be answered and show up as a
    // failed check.
    person.fileAnswers.push_back({});
    person.fileAnswers.push_back({});
    const std::string text = frame->Message->Lines().GetText().Bytes();
    frame->Message->Widget()->setFocus();
    QTest::keyClick(frame->Message->Widget(), Qt::Key_L, Qt::ControlModifier);
    frame->Mails->Widget()->setFocus();
    QTest::keyClick(frame->Mails->Widget(), Qt::Key_L, Qt::AltModifier);
    EXPECT_TRUE(person.fileDialogs.empty());
    EXPECT_EQ(frame->Message->Lines().GetText().Bytes(), text);
    // The saves stay.
    QTest::keyClick(frame->Mails->Widget(), Qt::Key_S, Qt::AltModifier);
    ASSERT_EQ(person.fileDialogs.size(), 1u);
    EXPECT_TRUE(person.fileDialogs[0].save);
    person.fileAnswers.clear();
}

TEST_F(MainWindow, ContextMenus) {
    ShowWindow();
    struct Row {
        const char* control;
        const char* menu;  // the menu that opens, or null for none
    };
    for (const Row row : {Row{"Mails", "pMail"}, Row{"Message", "pMess"}, Row{"From", nullptr},
                          Row{"Subject", nullptr}, Row{"mStart", nullptr}, Row{"tOxa", nullptr},
                          Row{"bMessLoad", nullptr}}) {
        SCOPED_TRACE(row.control);
        QWidget* widget = Control(row.control)->Widget();
        // A memo is a scroll area whose visible surface is its viewport, and that is the widget a
        // real right click reaches. The other controls get the event themselves.
        if (dynamic_cast<TMemo*>(Control(row.control))) {
            widget = static_cast<QAbstractScrollArea*>(widget)->viewport();
        }
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(3, 3),
                                widget->mapToGlobal(QPoint(3, 3)));
        // sendEvent returns only when the event has been handled, so the menu has to open without
        // running a loop of its own; otherwise the checks below would wait until it closed.
        QApplication::sendEvent(widget, &event);
        QWidget* shown = QApplication::activePopupWidget();
        if (row.menu) {
            auto* menu = dynamic_cast<TPopupMenu*>(frame->FindComponent(Text(row.menu)));
            EXPECT_EQ(shown, menu->Menu());
            // The mouse points at an item itself.
            EXPECT_EQ(menu->Menu()->activeAction(), nullptr);
        } else {
            // The window's own menu holds only the hidden help item, so nothing opens, and
            // no built-in menu of the widget either.
            EXPECT_EQ(shown, nullptr);
        }
        // An open popup would still be the active one in the next row and be taken for that row's
        // menu.
        if (shown) {
            shown->close();
        }
    }
    // The keyboard's menu key and Shift+F10 reach the same router, and open the menu on its
    // first item, where the arrows and a screen reader start.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(3, 3),
                          frame->Message->Widget()->mapToGlobal(QPoint(3, 3)));
    QApplication::sendEvent(frame->Message->Widget(), &key);
    EXPECT_EQ(QApplication::activePopupWidget(), frame->pMess->Menu());
    EXPECT_EQ(frame->pMess->Menu()->activeAction(), frame->msSelectAll->Action());
    if (QApplication::activePopupWidget()) {
        QApplication::activePopupWidget()->close();
    }
    frame->Mails->Widget()->setFocus();
    // With the first item disabled, the keyboard has to start on the next one that can be chosen,
    // here mmLoad.
    frame->mmSelectAll->SetEnabled(false);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::activePopupWidget(), frame->pMail->Menu());
    EXPECT_EQ(frame->pMail->Menu()->activeAction(), frame->mmLoad->Action());
    if (QApplication::activePopupWidget()) {
        QApplication::activePopupWidget()->close();
    }
}

// The click goes straight to each label, at half its width and 8 pixels down. For tOxa that is
// (25, 8), or (255, 80) in the window, where tBrev already begins, so the overlap does not decide
// which label answers.
TEST_F(MainWindow, LogoLabelsShowTheWelcome) {
    ShowWindow();
    for (TLabel* label : {frame->tOxa, frame->tBrev, frame->tOlta}) {
        QTest::mouseClick(label->Widget(), Qt::LeftButton, {}, QPoint(label->Width() / 2, 8));
    }
    EXPECT_EQ(WelcomeBoxes(), 3);
    const MessageBoxRequest& box = person.boxes.back();
    // The welcome has no owner and does not block the application, unlike the error report, which
    // is application modal.
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(box.flags, MB_OK | MB_ICONINFORMATION);
    EXPECT_FALSE(box.applicationModal);
}

// Each row throws from a click handler. The exception has to be caught before mouseClick returns,
// since one that got through would end the test. The report adds a full stop to the exception's
// message without looking at its end, so "Stream write error." is shown with two.
TEST_F(MainWindow, FailureInAHandlerIsReportedAndTheLoopGoesOn) {
    struct Row {
        std::function<void()> fail;
        std::string text;
    };
    const std::vector<Row> rows = {
        {[] { throw EFOpenError("Cannot open file /x/y.txt"); }, "Cannot open file /x/y.txt."},
        {[] { throw EWriteError("Stream write error."); }, "Stream write error.."},
        {[] { throw std::bad_alloc(); }, "Out of memory."},
    };
    for (const Row& row : rows) {
        person.boxes.clear();
        // Replaces the button's own handler, so the click throws and does not quit.
        frame->mQuit->OnClick = [&](TObject*) { row.fail(); };
        QTest::mouseClick(frame->mQuit->Widget(), Qt::LeftButton);
        ASSERT_EQ(person.boxes.size(), 1u);
        EXPECT_EQ(person.boxes[0].text.Bytes(), row.text);
        EXPECT_EQ(person.boxes[0].caption, Text("Oxa Brevolta"));
        EXPECT_EQ(person.boxes[0].flags, MB_OK | MB_ICONERROR);
        EXPECT_TRUE(person.boxes[0].applicationModal);
    }
    EXPECT_FALSE(Application->Terminated());
}

TEST_F(MainWindow, QuitAndTheCloseBoxEndTheLoop) {
    for (const bool byCloseBox : {false, true}) {
        SCOPED_TRACE(byCloseBox ? "close box" : "Quit");
        // Each round needs an application that has not been terminated yet, so the one from SetUp
        // or from the previous round is taken down first. The base SetUp is called, which is why
        // CreateWindow follows here. The last round's window is left to the test's normal
        // TearDown.
        TearDown();
        MainWindowFixture::SetUp();
        CreateWindow();
        // A zero timer fires once the event loop runs, so the close happens inside Run. Closing
        // before Run would not show that a running loop ends.
        QTimer::singleShot(0, [&] {
            if (byCloseBox) {
                frame->Widget()->close();
            } else {
                QTest::mouseClick(frame->mQuit->Widget(), Qt::LeftButton);
            }
        });
        // If the loop does not end within 5 seconds, this records a failure and makes it exit, so
        // the test run does not hang.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
            ADD_FAILURE() << "the loop did not end";
            QApplication::exit(1);
        });
        guard.start(5000);
        Application->Run();
        guard.stop();
        // Run can also return because of the guard, so the terminated state is checked separately.
        EXPECT_TRUE(Application->Terminated());
    }
}

}  // namespace
