// The welcome box as the screen shows it: every line of its text whole on a line of its own,
// at 96 dpi and at 144 dpi (the second in a copy of this program on a screen of that density).
#include <unistd.h>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QScreen>
#include <QStringList>

#include <cstdlib>
#include <fstream>
#include <string>

#include "MainWindowFixture.h"
#include "MessageBoxWindow.h"
#include "MessageBoxWindowTesting.h"

namespace {

class WelcomeBox : public MainWindowFixture {
  protected:
    // The welcome box's request, as the logo labels' click makes it.
    MessageBoxRequest Welcome() {
        CreateWindow();
        person.boxes.clear();
        frame->tOxaClick(frame->tOxa);
        EXPECT_EQ(person.boxes.size(), 1u);
        return person.boxes.empty() ? MessageBoxRequest() : person.boxes.back();
    }
};

TEST_F(WelcomeBox, EveryLineStaysWholeOnThisScreen) {
    if (const char* dpi = std::getenv("BREVOLTA_TEST_SCREEN_DPI")) {
        const QScreen* screen = QApplication::primaryScreen();
        ASSERT_EQ(screen->logicalDotsPerInch() * screen->devicePixelRatio(), std::atof(dpi));
    }
    MessageBoxWindow box(Welcome());
    box.show();
    QApplication::processEvents();
    const QLabel* label = MessageBoxWindowTesting::TextLabel(box);
    const QStringList lines = label->text().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 7);
    const QFontMetrics metrics(label->font());
    const QRect room = label->contentsRect();
    for (const QString& line : lines) {
        EXPECT_LE(metrics.horizontalAdvance(line), room.width()) << line.toStdString();
    }
    // Every line shows: none is cut off below.
    EXPECT_GE(room.height(), lines.size() * metrics.height());
    EXPECT_TRUE(QApplication::primaryScreen()->availableGeometry().contains(
        QRect(QPoint(0, 0), box.size())));
}

// Two screens at 144 dpi, each in a copy of this program that runs the test above: a laptop's
// at 1920 by 1080 whose fonts are set to 144 dpi, and one at 2880 by 1620 that Qt scales by 1.5.
TEST(WelcomeBoxAt144Dpi, EveryLineStaysWhole) {
    const char* screens[] = {
        R"({"name": "fonts", "width": 1920, "height": 1080, "logicalDpi": 144,)"
        R"( "logicalBaseDpi": 144})",
        R"({"name": "scaled", "width": 2880, "height": 1620, "logicalDpi": 144,)"
        R"( "logicalBaseDpi": 96})",
    };
    for (const char* screen : screens) {
        TempDir dir;
        std::ofstream(dir / "screen.json") << R"({"screens": [)" << screen << "]}";
        const std::string command =
            "QT_QPA_PLATFORM=offscreen:configfile=" + (dir / "screen.json") +
            " BREVOLTA_TEST_SCREEN_DPI=144 /proc/" + std::to_string(::getpid()) +
            "/exe --gtest_filter=WelcomeBox.EveryLineStaysWholeOnThisScreen >" + (dir / "out.txt") +
            " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << screen << "\n" << ReadBytes(dir / "out.txt");
        // A filter that matched nothing passes too.
        EXPECT_NE(ReadBytes(dir / "out.txt").find("[  PASSED  ] 1 test."), std::string::npos);
    }
}

}  // namespace

namespace {

// A line wider than the screen can only wrap: the box stays on the screen, the text whole.
TEST(MessageBoxWindow, ALineWiderThanTheScreenWrapsOnIt) {
    MessageBoxRequest request;
    request.caption = "Ошибка!"_w;
    request.flags = MB_ICONWARNING;
    request.text = "Не удалось создать 1 из 1 файла.\nПервый: "_w +
                   Text("/" + std::string(40, 'a') + "/" + std::string(60, 'b') + " " +
                        std::string(60, 'c') + "/" + std::string(60, 'd') + "/MailMsg_0.msg") +
                   " (Нет доступа)"_w;
    MessageBoxWindow box(request);
    box.show();
    QApplication::processEvents();
    const QRect screen = QApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(box.width(), screen.width());
    const QLabel* label = MessageBoxWindowTesting::TextLabel(box);
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
}

}  // namespace
