// A long letter batch keeps the window alive: while it writes, the window system gets in now
// and then, so the window is repainted and its events (the window manager's pings among them)
// are answered, while no key or click is handled and a request to close the window waits
// until the batch has written every letter and shown its report.
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProgressBar>
#include <QTest>
#include <QWindow>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "MainWindowFixture.h"

namespace {

constexpr int kLetters = 3000;
// Where the probes go in: the batch is well under way and far from its end.
constexpr int kProbeAt = 1000;

// Notes the bar's position whenever a probe event reaches it, and whenever `shown` is painted.
// A probe event asks for `shown` to be drawn again, as the window system does for a part of
// the window that another window covered.
class Probe : public QObject {
  public:
    Probe(const QProgressBar* bar, QWidget* shown) : bar_(bar), shown_(shown) {
        shown_->installEventFilter(this);
    }
    std::vector<int> delivered;
    std::vector<int> painted;

  protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) {
            delivered.push_back(bar_->value());
            painted.clear();
            shown_->update();
            return true;
        }
        return QObject::event(event);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted.push_back(bar_->value());
        }
        return false;
    }

  private:
    const QProgressBar* bar_;
    QWidget* shown_;
};

int LettersIn(const std::string& folder) {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++n;
    }
    return n;
}

class LiveBatch : public MainWindowFixture {};

TEST_F(LiveBatch, RepaintsAndAnswersButTakesNoInputAndClosesAfterTheReport) {
    CreateWindow();
    person.boxes.clear();
    frame->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame->Widget()));
    QWindow* window = frame->Widget()->windowHandle();

    std::string mails;
    for (int i = 0; i < kLetters; ++i) {
        mails += "r" + std::to_string(i) + "@example.org\r\n";
    }
    SetFields("me@host.org", "Subject", Text(mails), "Body");
    TempDir out;
    person.ConfirmFolder(out.Path());
    int quits = 0;
    frame->mQuit->OnClick = [&quits](TObject*) { ++quits; };

    auto* bar = static_cast<QProgressBar*>(frame->Progress->Widget());
    Probe probe(bar, frame->tOxa->Widget());
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
        if (value != kProbeAt) {
            return;
        }
        // What the window system may bring in the middle of a batch: part of the window to
        // draw again, the person's keys and clicks, and a close request.
        QCoreApplication::postEvent(&probe, new QEvent(QEvent::User));
        const QPointF quit = QRectF(frame->mQuit->Widget()->geometry()).center();
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QCoreApplication::postEvent(
                window,
                new QMouseEvent(type, quit, window->mapToGlobal(quit), Qt::LeftButton,
                                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                Qt::NoModifier));
        }
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QCoreApplication::postEvent(window, new QKeyEvent(type, Qt::Key_F1, Qt::NoModifier));
        }
        QCoreApplication::postEvent(window, new QCloseEvent);
        // Long enough that the next letter lets the window system in.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    });

    bool openDuringReport = false;
    int lettersAtReport = 0;
    person.whileBoxOpen = [&](const MessageBoxRequest&) {
        openDuringReport = frame->Widget()->isVisible() && !app->Terminated();
        lettersAtReport = LettersIn(out.Path());
    };

    // The Create button clicked as a person clicks it, so its handler runs as the window's.
    const QPoint start = frame->mStart->Widget()->geometry().center();
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, start);

    // The probe came in, and the logo was drawn again, before the last letter.
    ASSERT_EQ(probe.delivered.size(), 1u);
    EXPECT_GE(probe.delivered[0], kProbeAt);
    EXPECT_LT(probe.delivered[0], kLetters);
    ASSERT_FALSE(probe.painted.empty());
    EXPECT_LT(probe.painted.front(), kLetters);

    // Every letter, then the report, and only then the close.
    ASSERT_EQ(person.boxes.size(), 1u);
    EXPECT_EQ(person.boxes[0].text, "Файлы успешно созданы!"_w);
    EXPECT_TRUE(openDuringReport);
    EXPECT_EQ(lettersAtReport, kLetters);
    EXPECT_TRUE(app->Terminated());
    EXPECT_FALSE(frame->Widget()->isVisible());

    // The click on Quit and F1 were dropped, not kept for later.
    QCoreApplication::processEvents();
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(person.boxes.size(), 1u);
}

}  // namespace
