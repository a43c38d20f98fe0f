// The multi-line box as a person edits it, and the busy cursor during long work.
#include <Qsci/qsciscintillabase.h>
#include <gtest/gtest.h>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QVBoxLayout>

#include <chrono>
#include <functional>
#include <thread>

#include "Application.h"
#include "Busy.h"
#include "Forms.h"
#include "Memo.h"
#include "ScriptedPerson.h"
#include "TestFiles.h"

namespace {

class MemoEditing : public testing::Test {
  protected:
    MemoEditing() : memo(new TMemo(&owner)) {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(memo->Widget());
        layout->addWidget(next);
        window.show();
        QApplication::setActiveWindow(&window);
        memo->Widget()->setFocus();
        memo->OnChange = [this](TObject*) { ++changes; };
    }

    QWidget* Box() { return memo->Widget(); }
    std::string WholeText() { return memo->Lines().GetText().Bytes(); }
    void Type(const QString& text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
        QApplication::sendEvent(Box(), &press);
    }

    QWidget window;
    QLineEdit* next = new QLineEdit;
    TComponent owner{nullptr};
    TMemo* memo;
    int changes = 0;
};

// Each edit a person makes changes the text as the code page holds it, keeps the length the
// text has (a line break counts two) and raises one notification.
TEST_F(MemoEditing, EditsKeepTheCodePageTheLengthAndOneNotification) {
    struct Step {
        const char* what;
        std::function<void()> act;
        std::string text;  // the whole text afterwards, in the code page
    };
    memo->SetTextQuietly("ab");
    memo->SetSelStart(2);
    const std::vector<Step> steps = {
        {"a Cyrillic letter", [&] { Type(QStringLiteral(u"Ж")); }, "ab\xC6"},
        {"a sign of the upper half", [&] { Type(QStringLiteral(u"€")); }, "ab\xC6\x88"},
        {"a letter outside the code page", [&] { Type(QStringLiteral(u"ω")); }, "ab\xC6\x88?"},
        {"a character outside the basic plane", [&] { Type(QStringLiteral(u"😀")); },
         "ab\xC6\x88??"},
        {"Enter", [&] { QTest::keyClick(Box(), Qt::Key_Return); }, "ab\xC6\x88??\r\n"},
        {"Shift+Enter", [&] { QTest::keyClick(Box(), Qt::Key_Return, Qt::ShiftModifier); },
         "ab\xC6\x88??\r\n\r\n"},
        {"a paste with bare line breaks",
         [&] {
             QApplication::clipboard()->setText(QStringLiteral(u"x\ny\rω\u0098"));
             QTest::keyClick(Box(), Qt::Key_V, Qt::ControlModifier);
         },
         "ab\xC6\x88??\r\n\r\nx\r\ny\r\n?\x98"},
        {"a backspace", [&] { QTest::keyClick(Box(), Qt::Key_Backspace); },
         "ab\xC6\x88??\r\n\r\nx\r\ny\r\n?"},
        {"undo", [&] { QTest::keyClick(Box(), Qt::Key_Z, Qt::ControlModifier); },
         "ab\xC6\x88??\r\n\r\nx\r\ny\r\n?\x98"},
        {"redo", [&] { QTest::keyClick(Box(), Qt::Key_Y, Qt::ControlModifier); },
         "ab\xC6\x88??\r\n\r\nx\r\ny\r\n?"},
        {"a line break erased",
         [&] {
             memo->SetSelStart(4);
             QTest::keyClick(Box(), Qt::Key_Delete);
             QTest::keyClick(Box(), Qt::Key_Delete);
             QTest::keyClick(Box(), Qt::Key_Delete);
             changes -= 2;
         },
         "ab\xC6\x88\r\nx\r\ny\r\n?"},
        {"select all and type",
         [&] {
             QTest::keyClick(Box(), Qt::Key_A, Qt::ControlModifier);
             Type(QStringLiteral(u"я"));
         },
         "\xFF"},
        {"a drop from another program",
         [&] {
             QWidget* viewport = static_cast<QAbstractScrollArea*>(Box())->viewport();
             QMimeData mime;
             mime.setText(QStringLiteral(u"d\nω"));
             QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &mime, Qt::LeftButton,
                                   Qt::NoModifier);
             QApplication::sendEvent(viewport, &enter);
             QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(viewport, &drop);
         },
         "d\r\n?\xFF"},
    };
    for (const Step& step : steps) {
        changes = 0;
        step.act();
        EXPECT_EQ(WholeText(), step.text) << step.what;
        EXPECT_EQ(memo->GetTextLen(), static_cast<int>(step.text.size())) << step.what;
        EXPECT_EQ(changes, 1) << step.what;
    }
    // What the box copies reads as the text shows it, lines ended as this system ends them.
    memo->SelectAll();
    QTest::keyClick(Box(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral(u"d\n?я"));
}

// What a screen reader reads of the box counts characters, whichever end of the text is
// nearer, and its edits go in as a person's would.
TEST_F(MemoEditing, ScreenReadersReadAndEditInCharacters) {
    // A Cyrillic line first, so that characters and bytes differ before every place read.
    const std::string text = "\xC6\xE8\xE2\r\n" + std::string(300, 'a') + "\r\nend";
    memo->SetTextQuietly(Text(text));
    QAccessibleInterface* described = QAccessible::queryAccessibleInterface(Box());
    ASSERT_NE(described, nullptr);
    QAccessibleTextInterface* read = described->textInterface();
    QAccessibleEditableTextInterface* edit = described->editableTextInterface();
    ASSERT_NE(read, nullptr);
    ASSERT_NE(edit, nullptr);
    const int count = static_cast<int>(text.size());
    EXPECT_EQ(read->characterCount(), count);
    for (const int offset : {0, 2, 5, 305, count - 1, count}) {
        memo->SetSelStart(offset);
        EXPECT_EQ(read->cursorPosition(), offset) << offset;
        EXPECT_EQ(memo->SelStart(), offset) << offset;
    }
    int start = 0, end = 0;
    EXPECT_EQ(read->textAtOffset(1, QAccessible::LineBoundary, &start, &end),
              QStringLiteral(u"Жив\r\n"));
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(0, 5));
    EXPECT_EQ(read->textAtOffset(count - 1, QAccessible::LineBoundary, &start, &end),
              QStringLiteral("end"));
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(count - 3, count));
    EXPECT_EQ(read->textBeforeOffset(count - 1, QAccessible::LineBoundary, &start, &end).size(),
              302);
    EXPECT_EQ(read->text(1, 3), QStringLiteral(u"ив"));
    // A word runs to the next word, its line break included, and never past a line.
    EXPECT_EQ(read->textAtOffset(1, QAccessible::WordBoundary, &start, &end),
              QStringLiteral(u"Жив\r\n"));
    EXPECT_EQ(read->textAfterOffset(1, QAccessible::WordBoundary, &start, &end),
              QString(300, QLatin1Char('a')) + QStringLiteral("\r\n"));
    EXPECT_EQ(read->textBeforeOffset(count, QAccessible::WordBoundary, &start, &end).size(), 302);
    EXPECT_EQ(read->textAtOffset(count + 1, QAccessible::WordBoundary, &start, &end), QString());
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(-1, -1));

    changes = 0;
    edit->insertText(count, QStringLiteral(u"ωя\n"));
    EXPECT_EQ(WholeText(), text + "?\xFF\r\n");
    EXPECT_EQ(memo->GetTextLen(), count + 4);
    EXPECT_EQ(changes, 1);
    edit->replaceText(0, 3, QStringLiteral("x"));
    EXPECT_EQ(WholeText(), "x" + text.substr(3) + "?\xFF\r\n");
    QTest::keyClick(Box(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(WholeText(), text + "?\xFF\r\n");
    EXPECT_EQ(changes, 3);

    memo->SetReadOnly(true);
    edit->deleteText(0, 1);
    EXPECT_EQ(WholeText(), text + "?\xFF\r\n");
    EXPECT_TRUE(described->state().readOnly);
}

// The component's own commands that no plain text box has leave the text alone, and a key
// with Ctrl or Alt never types its letter.
TEST_F(MemoEditing, KeysOfNoPlainTextBoxDoNothing) {
    memo->SetTextQuietly("ab\r\ncd");
    memo->SetSelStart(1);
    const std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys = {
        {Qt::Key_L, Qt::ControlModifier},
        {Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier},
        {Qt::Key_D, Qt::ControlModifier},
        {Qt::Key_T, Qt::ControlModifier},
        {Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier},
        {Qt::Key_U, Qt::ControlModifier},
        {Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier},
        {Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier},
        {Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier},
        {Qt::Key_Q, Qt::AltModifier},
        {Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier},
        {Qt::Key_Insert, Qt::NoModifier},
        {Qt::Key_Escape, Qt::NoModifier},
    };
    for (const auto& [key, modifiers] : keys) {
        QTest::keyClick(Box(), key, modifiers);
        EXPECT_EQ(WholeText(), "ab\r\ncd")
            << QKeySequence(key | modifiers).toString().toStdString();
    }
    EXPECT_EQ(changes, 0);
    // Insert did not switch to overtyping.
    QTest::keyClicks(Box(), "x");
    EXPECT_EQ(WholeText(), "axb\r\ncd");
}

TEST_F(MemoEditing, TabMovesTheFocusWithoutTyping) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    memo->SetTextQuietly("ab");
    Box()->setFocus();
    QTest::keyClick(Box(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next);
    QTest::keyClick(next, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), Box());
    EXPECT_EQ(WholeText(), "ab");
    EXPECT_EQ(changes, 0);
}

// A locked box takes no edit, and the layer can still replace its text.
TEST_F(MemoEditing, ALockedBoxTakesNoEdit) {
    memo->SetTextQuietly("ab");
    memo->SetReadOnly(true);
    QTest::keyClicks(Box(), "x");
    QTest::keyClick(Box(), Qt::Key_Backspace);
    QApplication::clipboard()->setText(QStringLiteral("p"));
    QTest::keyClick(Box(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(WholeText(), "ab");
    memo->SetWholeText("cd");
    EXPECT_EQ(WholeText(), "cd");
    EXPECT_TRUE(memo->ReadOnly());
    EXPECT_EQ(changes, 1);
}

// A loaded text's control characters are characters of the text like any other: drawn as
// the font draws them, not as the component's named blobs ("SOH", "SOS" for the code page's
// unassigned 0x98), and each takes one column of a fixed-pitch font, so the columns below
// them line up.
TEST_F(MemoEditing, ControlCharactersAreDrawnByTheFontAfterALoad) {
    memo->Font().Assign("Courier New", -13, false);
    std::string controls;
    for (int code = 1; code < 0x20; ++code) {
        if (code != '\t' && code != '\r' && code != '\n') {
            controls += static_cast<char>(code);
        }
    }
    controls += "\x7F\x98";
    TempDir dir;
    WriteBytes(dir / "controls.txt", controls + "|\r\n" + std::string(controls.size(), 'x') + "|");
    memo->Lines().LoadFromFile(Text(dir / "controls.txt"));
    QApplication::processEvents();
    ASSERT_EQ(memo->Lines().Strings(0).Bytes(), controls + "|");

    auto* component = static_cast<QsciScintillaBase*>(Box());
    auto x = [&](long position) {
        return component->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, position);
    };
    const long xWidth =
        x(component->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, 1) + 1) -
        x(component->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, 1));
    long position = 0;
    for (const char code : controls) {
        SCOPED_TRACE("byte " + std::to_string(static_cast<unsigned char>(code)));
        const QByteArray key =
            QString(QChar(cp1251::ToUnicode(static_cast<unsigned char>(code)))).toUtf8();
        char shown[16] = {};
        component->SendScintilla(QsciScintillaBase::SCI_GETREPRESENTATION, key.constData(), shown);
        EXPECT_STREQ(shown, "");
        const long next = component->SendScintilla(QsciScintillaBase::SCI_POSITIONAFTER, position);
        // Qt lays a form feed out with no width at all; a blob would be several columns wide.
        if (code != '\f') {
            EXPECT_NEAR(x(next) - x(position), xWidth, 1);
        }
        position = next;
    }
}

// ---- The busy cursor

class BusyCursor : public testing::Test {
  protected:
    BusyCursor() : memo(new TMemo(&owner)) {}

    static bool Busy() {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        return cursor && cursor->shape() == Qt::WaitCursor;
    }
    // Runs `work` as an event handler and tells whether the cursor was busy at its end.
    static bool BusyAtEndOf(const std::function<void()>& work) {
        bool busy = false;
        DispatchEvent(
            [&](TObject*) {
                work();
                busy = Busy();
            },
            nullptr);
        return busy;
    }

    TComponent owner{nullptr};
    TMemo* memo;
    TempDir dir;
    ScriptedPerson person;
};

TEST_F(BusyCursor, ShownForLongWorkUntilTheHandlerEnds) {
    // Millions of lines take long whatever the machine, and so does one line of megabytes,
    // which is laid out whole to be shown; a few lines, or megabytes in lines of a screen's
    // width, pass without a cursor.
    const std::string big = dir / "big.txt", small = dir / "small.txt", wide = dir / "wide.txt",
                      lines = dir / "lines.txt";
    WriteBytes(big, std::string(std::size_t{8} << 20, '\n'));
    WriteBytes(small, "a@b.c\r\n");
    WriteBytes(wide, std::string(std::size_t{2} << 20, 'a'));
    std::string screenLines;
    while (screenLines.size() < (std::size_t{2} << 20)) {
        screenLines += std::string(78, 'a') + "\r\n";
    }
    WriteBytes(lines, screenLines);
    struct Row {
        const char* what;
        std::function<void()> work;
        bool busy;
    };
    TProgressBar* bar = new TProgressBar(&owner);
    const std::vector<Row> rows = {
        {"a big load", [&] { memo->Lines().LoadFromFile(Text(big)); }, true},
        {"a big save", [&] { memo->Lines().SaveToFile(Text(dir / "out.txt")); }, true},
        {"a small load", [&] { memo->Lines().LoadFromFile(Text(small)); }, false},
        {"a small save", [&] { memo->Lines().SaveToFile(Text(dir / "out.txt")); }, false},
        {"a load of one long line", [&] { memo->Lines().LoadFromFile(Text(wide)); }, true},
        {"a load of short lines", [&] { memo->Lines().LoadFromFile(Text(lines)); }, false},
        {"a bar moving at once", [&] { bar->SetPosition(1); }, false},
        {"a bar moving after half a second",
         [&] {
             std::this_thread::sleep_for(std::chrono::milliseconds(500));
             bar->SetPosition(2);
         },
         true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(BusyAtEndOf(row.work), row.busy) << row.what;
        EXPECT_FALSE(Busy()) << row.what;
    }
    // Outside any handler nothing would take it back, so nothing shows it.
    memo->Lines().LoadFromFile(Text(big));
    EXPECT_FALSE(Busy());
}

TEST_F(BusyCursor, TakenBackBeforeTheQuestion) {
    const std::string big = dir / "big.txt";
    WriteBytes(big, std::string(std::size_t{8} << 20, '\n'));
    bool busyWhileAsked = true;
    person.whileBoxOpen = [&](const MessageBoxRequest&) { busyWhileAsked = BusyCursor::Busy(); };
    const bool busyAfter = BusyAtEndOf([&] {
        memo->Lines().LoadFromFile(Text(big));
        MessageBoxA(nullptr, "Done", "Done", 0);
    });
    EXPECT_FALSE(busyWhileAsked);
    // The time spent on the question is not work: the handler's clock starts again.
    EXPECT_FALSE(busyAfter);
    EXPECT_FALSE(Busy());
}

}  // namespace
