// The window and the boxes of our own as the screen shows them at 96 dpi and on screens scaled
// to 120, 144 and 192 dpi: every text box framed alike on every side, and every text of the
// program's own boxes whole. The tests named OnThisScreen look at the screen this process
// has; AtEveryScale runs them again in copies of this program on the other screens.
#include <unistd.h>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "Controls.h"
#include "DialogRuns.h"
#include "FileDialog.h"
#include "MainWindowFixture.h"
#include "Memo.h"
#include "ShellApi.h"

namespace {

// The grey level of a pixel, 0 black to 255 white.
int Grey(const QImage& image, int x, int y) {
    return qGray(image.pixel(x, y));
}

// Pixels across one side of a box, in the window's picture: from two device pixels outside
// the box to four inside, at the middle of the side.
struct Crossing {
    int outside;  // the window's own grey, two pixels out
    int line;     // the darkest pixel of the band where the frame stands
    int lineAt;   // its place, counted inward from the first of the band
    int inward;   // the pixel after it, inside
};

enum Side { kLeft, kTop, kRight, kBottom };

Crossing Cross(const QImage& image, const QRect& device, Side side) {
    const QPoint middle = device.center();
    auto at = [&](int step) {
        // Step 0 is the box's outermost device pixel on that side.
        switch (side) {
            case kLeft:
                return Grey(image, device.left() + step, middle.y());
            case kTop:
                return Grey(image, middle.x(), device.top() + step);
            case kRight:
                return Grey(image, device.right() - step, middle.y());
            case kBottom:
                return Grey(image, middle.x(), device.bottom() - step);
        }
        return 0;
    };
    Crossing crossing{at(-2), 256, 0, 0};
    for (int step = -1; step <= 1; ++step) {
        if (at(step) < crossing.line) {
            crossing.line = at(step);
            crossing.lineAt = step;
        }
    }
    crossing.inward = at(crossing.lineAt + 1);
    return crossing;
}

class OnThisScreen : public MainWindowFixture {};

// Each side of each text box has a visible frame line as dark as the one-line boxes' own,
// with nothing lighter than the window between it and the window, and no white column
// between it and a scroll bar.
TEST_F(OnThisScreen, EveryTextBoxHasTheOneLineBoxFrameOnEverySide) {
    CreateWindow();
    QWidget* window = frame->Widget();
    window->show();
    QApplication::processEvents();
    // A focused box draws its frame in the highlight colour.
    if (QWidget* focused = QApplication::focusWidget()) {
        focused->clearFocus();
    }
    QApplication::processEvents();
    const QImage image = window->grab().toImage();
    const double ratio = image.devicePixelRatio();
    auto deviceRect = [&](const TControl* control) {
        const QRect r = control->Widget()->geometry();
        // The pixels the box covers at least half of.
        return QRect(QPoint(static_cast<int>(std::lround(r.left() * ratio)),
                            static_cast<int>(std::lround(r.top() * ratio))),
                     QPoint(static_cast<int>(std::lround((r.right() + 1) * ratio)) - 1,
                            static_cast<int>(std::lround((r.bottom() + 1) * ratio)) - 1));
    };

    const int windowGrey = Grey(image, 1, image.height() - 2);
    int oneLineFrame = 256;
    for (const TControl* edit :
         {static_cast<TControl*>(frame->From), static_cast<TControl*>(frame->Subject)}) {
        for (const Side side : {kLeft, kTop, kRight, kBottom}) {
            oneLineFrame = std::min(oneLineFrame, Cross(image, deviceRect(edit), side).line);
        }
    }
    ASSERT_LT(oneLineFrame, windowGrey - 40) << "the one-line boxes show no frame";

    struct Box {
        const char* name;
        TMemo* memo;
        bool scrollBarAt[4];
    };
    const Box boxes[] = {
        {"Mails", frame->Mails, {false, false, true, false}},
        {"Message", frame->Message, {false, false, true, true}},
    };
    const char* sideNames[] = {"left", "top", "right", "bottom"};
    for (const Box& box : boxes) {
        for (const Side side : {kLeft, kTop, kRight, kBottom}) {
            SCOPED_TRACE(
                std::string(box.name) + ", " + sideNames[side] + ", " +
                std::to_string(QApplication::primaryScreen()->logicalDotsPerInch() * ratio) +
                " dpi");
            const Crossing c = Cross(image, deviceRect(box.memo), side);
            EXPECT_EQ(c.outside, windowGrey);
            // As dark as the one-line boxes' frame, allowing for a line that a scaled screen
            // spreads over two pixels.
            EXPECT_LE(c.line, oneLineFrame + 0x18) << "line " << c.line << " at " << c.lineAt;
            EXPECT_GE(c.line, oneLineFrame - 0x18) << "line " << c.line << " at " << c.lineAt;
            if (box.scrollBarAt[side]) {
                EXPECT_LT(c.inward, 0xFF) << "a white column beside the scroll bar";
            }
        }
    }
}

// ---- The texts of the boxes of our own

// Every text label of `dialog` shows its whole text: as tall as its text needs at its width,
// and inside the dialog.
void ExpectEveryLabelWhole(QDialog& dialog) {
    QApplication::processEvents();
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&dialog) || label->text().isEmpty()) {
            continue;
        }
        SCOPED_TRACE(label->text().toStdString());
        const int needed =
            label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        EXPECT_GE(label->height(), needed);
        EXPECT_TRUE(dialog.rect().contains(label->geometry())) << "outside the box";
        if (!label->wordWrap()) {
            EXPECT_GE(label->width(), label->sizeHint().width());
        }
    }
}

// Runs the folder browser over a root folder of its own and `act` on it once it is up;
// whatever is still open afterwards is cancelled, so a failed test never hangs.
void WithFolderBrowser(const std::string& root, const std::function<void(QDialog&)>& act) {
    RunPicker(ProgramPickerRequest(root), act);
}

void TypeAndConfirm(QDialog& dialog, const char* box, const std::string& utf8) {
    auto* edit = dialog.findChild<QLineEdit*>(box);
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    edit->insert(QString::fromStdString(utf8));
    QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->buttons().first(), Qt::LeftButton);
}

// The new-folder box grows to its refusal, which takes two lines, and its question stays
// whole above it.
TEST_F(OnThisScreen, TheNewFolderBoxShowsItsRefusalWhole) {
    TempDir temp;
    const std::string parent = temp / "Письма";
    std::filesystem::create_directory(parent);
    bool asked = false;
    WithFolderBrowser(temp.Path(), [&](QDialog& browser) {
        TypeAndConfirm(browser, "location", parent);
        WhileNameBoxOpen(browser, [&](QDialog& ask) {
            asked = true;
            TypeAndConfirm(ask, "name", "..");
            EXPECT_EQ(ask.findChild<QLabel*>("problem")->text(),
                      QString::fromUtf8("Имена «.» и «..» заняты системой. Введите другое имя."));
            ExpectEveryLabelWhole(ask);
        });
        QTest::mouseClick(browser.findChild<QPushButton*>("newFolder"), Qt::LeftButton);
    });
    EXPECT_TRUE(asked);
}

// The browser's refusal line grows to its text, however long the folder's name.
TEST_F(OnThisScreen, TheFolderBrowserShowsItsRefusalWhole) {
    TempDir temp;
    const std::string missing = temp / ("Письма за " + std::string(60, 'x') + " и позже");
    WithFolderBrowser(temp.Path(), [&](QDialog& browser) {
        TypeAndConfirm(browser, "location", missing);
        const QString problem = browser.findChild<QLabel*>("problem")->text();
        EXPECT_TRUE(problem.contains(QString::fromStdString(missing))) << problem.toStdString();
        ExpectEveryLabelWhole(browser);
    });
}

// The open dialog's list in Russian, every column wide enough for what it shows and the
// dialog wide enough for every column.
TEST_F(OnThisScreen, TheFileDialogShowsItsColumnsWhole) {
    TempDir dir;
    std::filesystem::create_directory(dir / "Письма");
    WriteBytes(dir / "a.txt", "x");
    WriteBytes(dir / "b.txt", "xyz");
    WriteBytes(dir / "c.txt", std::string(12, 'x'));
    WriteBytes(dir / "d.txt", std::string(92, 'x'));
    WriteBytes(dir / "e.txt", std::string(1572864, 'x'));
    FileDialogRequest request;
    request.title = "Укажите файл со списком e-mail адресов."_w;
    request.filter = "Текстовые файлы|*.tx*;*.dos;*.diz|Все файлы|*.*"_w;
    request.fileName = Text(dir / "a.txt");
    request.flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    bool shown = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no file dialog";
            return;
        }
        shown = true;
        auto* view = dialog->findChild<QTreeView*>("treeView");
        ASSERT_NE(view, nullptr);
        QAbstractItemModel* list = view->model();
        QTRY_COMPARE_WITH_TIMEOUT(list->rowCount(view->rootIndex()), 6, 20000);
        const std::map<std::string, std::pair<std::string, std::string>> expected = {
            {"Письма", {"", "Папка"}},
            {"a.txt", {"1 байт", "Текстовый документ"}},
            {"b.txt", {"3 байта", "Текстовый документ"}},
            {"c.txt", {"12 байт", "Текстовый документ"}},
            {"d.txt", {"92 байта", "Текстовый документ"}},
            {"e.txt", {"1,50 МБ", "Текстовый документ"}},
        };
        const QFontMetrics metrics(view->font());
        QHeaderView* header = view->header();
        for (int row = 0; row < 6; ++row) {
            auto cell = [&](int column) {
                return list->index(row, column, view->rootIndex()).data().toString();
            };
            const std::string name = cell(0).toStdString();
            SCOPED_TRACE(name);
            ASSERT_EQ(expected.count(name), 1u);
            EXPECT_EQ(cell(1).toStdString(), expected.at(name).first);
            EXPECT_EQ(cell(2).toStdString(), expected.at(name).second);
            EXPECT_TRUE(QDateTime::fromString(cell(3), "dd.MM.yyyy HH:mm").isValid())
                << cell(3).toStdString();
            for (int column = 1; column < 4; ++column) {
                EXPECT_LT(metrics.horizontalAdvance(cell(column)), header->sectionSize(column))
                    << cell(column).toStdString();
            }
        }
        // No column runs past the view's right edge, even where a long list takes room for
        // its scroll bar.
        EXPECT_LE(header->sectionPosition(3) + header->sectionSize(3) +
                      view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view),
                  view->viewport()->width());
        dialog->reject();
    });
    RunFileDialog(request);
    EXPECT_TRUE(shown);
}

// The tests above on screens of 120, 144 and 192 dpi that Qt scales, as large as a desktop's,
// and on one whose fonts are set to 144 dpi, where the layout scales itself; each in a copy of
// this program.
TEST(AtEveryScale, TheWindowAndTheBoxesOfOurOwnShowWhole) {
    const struct {
        const char* dpi;
        int width, height;
        const char* baseDpi;
    } screens[] = {{"120", 2400, 1350, "96"},
                   {"144", 2880, 1620, "96"},
                   {"192", 3840, 2160, "96"},
                   {"144", 1920, 1080, "144"}};
    for (const auto& screen : screens) {
        SCOPED_TRACE(std::string(screen.dpi) + " dpi over " + screen.baseDpi);
        TempDir dir;
        std::ofstream(dir / "screen.json")
            << R"({"screens": [{"name": "scaled", "width": )" << screen.width << R"(, "height": )"
            << screen.height << R"(, "logicalDpi": )" << screen.dpi << R"(, "logicalBaseDpi": )"
            << screen.baseDpi << "}]}";
        const std::string command =
            "QT_QPA_PLATFORM=offscreen:configfile=" + (dir / "screen.json") + " /proc/" +
            std::to_string(::getpid()) + "/exe --gtest_filter='OnThisScreen.*' >" +
            (dir / "out.txt") + " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << ReadBytes(dir / "out.txt");
        // A filter that matched nothing passes too.
        EXPECT_EQ(ReadBytes(dir / "out.txt").find("[  PASSED  ] 0 tests."), std::string::npos);
    }
}

}  // namespace
