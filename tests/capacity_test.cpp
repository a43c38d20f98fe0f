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

#include "ListFile.h"
#include "MainWindowFixture.h"
#include "VirtualDisplay.h"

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

TEST_F(Capacity, AnEditPastAOneLineBoxsCapacityIsRefusedWhole) {
    for (TEdit* edit : {frame->From, frame->Subject}) {
        SCOPED_TRACE(edit->Name().c_str());
        auto* box = static_cast<QLineEdit*>(edit->Widget());
        edit->SetTextQuietly(Text(std::string(kEditCapacity - 1, 'x')));
        box->setFocus();
        box->end(false);
        auto key = [&](Qt::Key k, Qt::KeyboardModifiers modifiers = {}) {
            QTest::keyClick(box, k, modifiers);
        };
        auto type = [&](const char* text) { QTest::keyClicks(box, QString::fromUtf8(text)); };
        auto drop = [&](const QString& text) {
            QMimeData mime;
            mime.setText(text);
            const QPoint at = box->rect().center();
            QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, {});
            QApplication::sendEvent(box, &enter);
            QDropEvent dropped(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, {});
            QApplication::sendEvent(box, &dropped);
            // A refused drop moves nothing out of its source.
            return dropped.isAccepted() ? dropped.dropAction() : Qt::IgnoreAction;
        };
        const int size = kEditCapacity;
        const struct {
            const char* what;
            std::function<void()> edit;
            int length;  // afterwards
            bool refused;
        } edits[] = {
            {"a letter at the end fills it", [&] { type("a"); }, size, false},
            {"a second letter", [&] { type("b"); }, size, true},
            {"a letter over a selected one fits",
             [&] {
                 key(Qt::Key_Left, Qt::ShiftModifier);
                 type("c");
             },
             size, false},
            {"Backspace makes room", [&] { key(Qt::Key_Backspace); }, size - 1, false},
            {"a paste of two",
             [&] {
                 QApplication::clipboard()->setText(QStringLiteral("de"));
                 key(Qt::Key_V, Qt::ControlModifier);
             },
             size - 1, true},
            {"the same paste over a selected character fits",
             [&] {
                 key(Qt::Key_Left, Qt::ShiftModifier);
                 key(Qt::Key_V, Qt::ControlModifier);
             },
             size, false},
            {"undo", [&] { key(Qt::Key_Z, Qt::ControlModifier); }, size - 1, false},
            {"a paste far past it, as of a whole list",
             [&] {
                 QApplication::clipboard()->setText(QString(4 << 20, QLatin1Char('f')));
                 key(Qt::Key_A, Qt::ControlModifier);
                 key(Qt::Key_Right);
                 key(Qt::Key_V, Qt::ControlModifier);
             },
             size - 1, true},
            {"an input method's two characters",
             [&] {
                 QInputMethodEvent typed;
                 typed.setCommitString(QStringLiteral(u"ёж"));
                 QApplication::sendEvent(box, &typed);
             },
             size - 1, true},
            {"a drop of two",
             [&] {
                 EXPECT_EQ(drop(QStringLiteral("gh")), Qt::IgnoreAction);
                 // The report comes once the drag is over.
                 EXPECT_TRUE(person.boxes.empty());
                 QCoreApplication::processEvents();
             },
             size - 1, true},
            {"a drop of one fits", [&] { EXPECT_NE(drop(QStringLiteral("i")), Qt::IgnoreAction); },
             size, false},
        };
        for (const auto& e : edits) {
            SCOPED_TRACE(e.what);
            const Text before = edit->GetText();
            person.boxes.clear();
            e.edit();
            EXPECT_EQ(edit->GetTextLen(), e.length);
            if (e.refused) {
                EXPECT_EQ(edit->GetText(), before);
                ExpectRefused("Text exceeds edit capacity.");
            } else {
                EXPECT_TRUE(person.boxes.empty());
            }
        }
    }
}

// A whole text of exactly the memo's capacity, in lines, so the box lays it out quickly.
std::string FullMemoText() {
    std::string full;
    full.reserve(kMemoCapacity);
    const std::string line = std::string(63, 'x') + "\r\n";
    while (full.size() + line.size() <= kMemoCapacity) {
        full += line;
    }
    full.append(kMemoCapacity - full.size(), 'y');
    return full;
}

constexpr const char* kUnderX = "BREVOLTA_TEST_UNDER_X";

// The drag runs through the window system's drag and drop, which the offscreen platform does
// not have: the test runs itself again under an X server of its own.
TEST_F(Capacity, ADropRefusedAtTheCapacityLeavesBothBoxes) {
    if (!std::getenv(kUnderX)) {
        char self[PATH_MAX] = {};
        ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
        const std::string log = config / "under-x.log";
        // A server that another one started at the same moment leaves without connections
        // is replaced by a new one.
        for (int attempt = 0; attempt < 5; ++attempt) {
            VirtualDisplay display;
            if (display.Name().empty()) {
                GTEST_SKIP() << "Xvfb is not installed";
            }
            const std::string command =
                std::string(kUnderX) + "=1 QT_QPA_PLATFORM=xcb DISPLAY=" + display.Name() + " " +
                self + " --gtest_filter=Capacity.ADropRefusedAtTheCapacityLeavesBothBoxes >" + log +
                " 2>&1";
            const int status = std::system(command.c_str());
            std::stringstream out;
            out << std::ifstream(log).rdbuf();
            if (out.str().find("could not connect to display") != std::string::npos) {
                continue;
            }
            EXPECT_EQ(status, 0) << out.str();
            EXPECT_NE(out.str().find("[  PASSED  ] 1 test."), std::string::npos) << out.str();
            return;
        }
        FAIL() << "no X server took connections";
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
