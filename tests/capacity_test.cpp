// What the text boxes hold at most, for edits a person makes that would go past it: each is
// refused whole, with the reason, and changes no box.
#include <limits.h>
#include <unistd.h>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "Environment.h"
#include "ListFile.h"
#include "MainWindowFixture.h"
#include "UnderX.h"

namespace {

class Capacity : public MainWindowFixture {
  protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(CreateShownWindow());
    }

    // The one report of a refusal, and no other box.
    void ExpectRefused(const char* message) {
        ASSERT_EQ(person.boxes.size(), 1u);
        EXPECT_EQ(person.boxes[0].text, Text(message));
        EXPECT_EQ(person.boxes[0].flags, MB_OK | MB_ICONERROR);
    }
};

// A whole text of `size` bytes in lines, so the box lays it out quickly.
std::string FullMemoText(std::size_t size = kMemoCapacity) {
    std::string full;
    full.reserve(size);
    const std::string line = std::string(63, 'x') + "\r\n";
    while (full.size() + line.size() <= size) {
        full += line;
    }
    full.append(size - full.size(), 'y');
    return full;
}

// Which boxes a row of the edit table runs in: the one-line boxes, the multi-line one, or all.
enum Boxes { kOneLine = 1, kMultiLine = 2, kEvery = kOneLine | kMultiLine };

// The edits a person makes at a box's end, one character short of its capacity: each row in
// every box it applies to, with the length it leaves and whether it is refused.
TEST_F(Capacity, AnEditPastABoxsCapacityIsRefusedWhole) {
    struct Box {
        const char* name;
        Boxes kind;
        QWidget* widget;
        int capacity;
        const char* refusal;
        std::function<int()> length;
        // The part of the text that every edit here changes: its end.
        std::function<Text()> end;
    };
    TMemo* memo = frame->Message;
    const auto oneLine = [](TEdit* edit) {
        return Box{edit->Name().c_str(),
                   kOneLine,
                   edit->Widget(),
                   kEditCapacity,
                   "Text exceeds edit capacity.",
                   [edit] { return edit->GetTextLen(); },
                   [edit] { return edit->GetText(); }};
    };
    const Box boxes[] = {
        oneLine(frame->From),
        oneLine(frame->Subject),
        {"Message", kMultiLine, memo->Widget(), static_cast<int>(kMemoCapacity),
         "Text exceeds memo capacity.", [memo] { return memo->GetTextLen(); },
         [memo] { return memo->Lines().Strings(memo->Lines().Count() - 1); }},
    };
    for (const Box& box : boxes) {
        SCOPED_TRACE(box.name);
        QWidget* widget = box.widget;
        if (box.kind == kOneLine) {
            auto* line = static_cast<QLineEdit*>(widget);
            line->setText(QString(kEditCapacity - 1, QLatin1Char('x')));
            line->setFocus();
            line->end(false);
        } else {
            memo->SetTextQuietly(Text(FullMemoText(kMemoCapacity - 1)));
        }
        // Keys as the box's own tests press them: through QtTest in a one-line box, straight
        // to the editing component in the multi-line one.
        auto key = [&](Qt::Key k, const QString& text, Qt::KeyboardModifiers modifiers = {}) {
            if (box.kind == kOneLine) {
                QTest::keyClick(widget, k, modifiers);
            } else {
                QKeyEvent press(QEvent::KeyPress, k, modifiers, text);
                QApplication::sendEvent(widget, &press);
            }
        };
        auto drop = [&](const QString& text) {
            QMimeData mime;
            mime.setText(text);
            const QPoint at = widget->rect().center();
            QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, {});
            QApplication::sendEvent(widget, &enter);
            QDropEvent dropped(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, {});
            QApplication::sendEvent(widget, &dropped);
            // A refused drop moves nothing out of its source.
            return dropped.isAccepted() ? dropped.dropAction() : Qt::IgnoreAction;
        };
        const struct {
            const char* what;
            Boxes boxes;
            std::function<void()> edit;
            int belowCapacity;  // afterwards
            bool refused;
        } edits[] = {
            {"a letter at the end fills it", kEvery,
             [&] {
                 key(Qt::Key_End, {}, Qt::ControlModifier);
                 key(Qt::Key_A, QStringLiteral("a"));
             },
             0, false},
            {"a second letter", kEvery, [&] { key(Qt::Key_B, QStringLiteral("b")); }, 0, true},
            {"a letter over a selected one fits", kEvery,
             [&] {
                 key(Qt::Key_End, {}, Qt::ControlModifier);
                 key(Qt::Key_Left, {}, Qt::ShiftModifier);
                 key(Qt::Key_C, QStringLiteral("c"));
             },
             0, false},
            {"Backspace makes room", kEvery, [&] { key(Qt::Key_Backspace, QStringLiteral("\b")); },
             1, false},
            {"Enter, two characters", kMultiLine,
             [&] { key(Qt::Key_Return, QStringLiteral("\r")); }, 1, true},
            {"a paste of two", kEvery,
             [&] {
                 QApplication::clipboard()->setText(QStringLiteral("de"));
                 key(Qt::Key_V, {}, Qt::ControlModifier);
             },
             1, true},
            {"the same paste over a selected character fits", kEvery,
             [&] {
                 key(Qt::Key_Left, {}, Qt::ShiftModifier);
                 key(Qt::Key_V, {}, Qt::ControlModifier);
             },
             0, false},
            {"undo", kEvery, [&] { key(Qt::Key_Z, {}, Qt::ControlModifier); }, 1, false},
            {"a paste far past it, as of a whole list", kEvery,
             [&] {
                 QApplication::clipboard()->setText(QString(4 << 20, QLatin1Char('f')));
                 key(Qt::Key_A, {}, Qt::ControlModifier);
                 key(Qt::Key_Right, {});
                 key(Qt::Key_V, {}, Qt::ControlModifier);
             },
             1, true},
            {"an input method's two characters", kEvery,
             [&] {
                 QInputMethodEvent typed;
                 typed.setCommitString(QStringLiteral(u"ёж"));
                 QApplication::sendEvent(widget, &typed);
             },
             1, true},
            {"a drop of two", kOneLine,
             [&] {
                 EXPECT_EQ(drop(QStringLiteral("gh")), Qt::IgnoreAction);
                 // The report comes once the drag is over.
                 EXPECT_TRUE(person.boxes.empty());
                 QCoreApplication::processEvents();
             },
             1, true},
            {"a drop of one fits", kOneLine,
             [&] { EXPECT_NE(drop(QStringLiteral("i")), Qt::IgnoreAction); }, 0, false},
        };
        for (const auto& e : edits) {
            if (!(e.boxes & box.kind)) {
                continue;
            }
            SCOPED_TRACE(e.what);
            const Text before = box.end();
            person.boxes.clear();
            e.edit();
            EXPECT_EQ(box.length(), box.capacity - e.belowCapacity);
            if (e.refused) {
                EXPECT_EQ(box.end(), before);
                ExpectRefused(box.refusal);
            } else {
                EXPECT_TRUE(person.boxes.empty());
            }
        }
    }
    // What a save writes at the memo's capacity loads back.
    const TempDir files;
    UnderLocale("C", [&] {
        QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
        QApplication::sendEvent(memo->Widget(), &end);
        QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(memo->Widget(), &letter);
        ASSERT_EQ(memo->GetTextLen(), static_cast<int>(kMemoCapacity));
        memo->Lines().SaveToFile(Text(files / "full.txt"));
        EXPECT_EQ(ReadListFile(Text(files / "full.txt")).size(), kMemoCapacity);
    });
}

constexpr const char* kUnderX = "BREVOLTA_TEST_UNDER_X";

// The drag runs through the window system's drag and drop, which the offscreen platform does
// not have: the test runs itself again under an X server of its own.
TEST_F(Capacity, ADropRefusedAtTheCapacityLeavesBothBoxes) {
    if (!std::getenv(kUnderX)) {
        RunThisTestUnderX(kUnderX, config / "under-x.log");
        return;
    }
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const std::string full = FullMemoText();
    frame->Mails->SetTextQuietly(Text(full));
    TMemo* message = frame->Message;
    const Text text = message->Lines().GetText();
    message->SelectAll();

    // The whole message text, taken with the mouse and let go over the recipient list.
    QWidget* top = frame->Widget();
    QWindow* window = top->windowHandle();
    auto place = [&](TMemo* memo, QPoint at) {
        return static_cast<QAbstractScrollArea*>(memo->Widget())->viewport()->mapTo(top, at);
    };
    const QPoint start = place(message, QPoint(20, 10)), end = place(frame->Mails, QPoint(40, 20));
    // From the first move on the drag runs a loop of its own: the rest of the gesture is
    // made from there.
    QTimer::singleShot(200, [&] {
        QTest::mouseMove(window, (start + end) / 2);
        QTest::mouseMove(window, end);
        QTest::mouseRelease(window, Qt::LeftButton, {}, end);
    });
    QTest::mousePress(window, Qt::LeftButton, {}, start);
    QTest::mouseMove(window, start + QPoint(20, 0));
    QTest::mouseMove(window, start + QPoint(40, 0));
    QTest::qWait(200);

    EXPECT_EQ(message->Lines().GetText(), text);
    EXPECT_EQ(static_cast<std::size_t>(frame->Mails->GetTextLen()), kMemoCapacity);
    EXPECT_TRUE(frame->Mails->Lines().GetText().View() == full);
    ExpectRefused("Text exceeds memo capacity.");
}

}  // namespace
