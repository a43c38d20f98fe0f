// The application object's step after the main form's first paint: work waits for that paint,
// runs beside the window on a thread of its own, and runs on the main thread where no thread
// can be started.
#include <QApplication>
#include <QTest>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "Application.h"
#include "ApplicationTesting.h"
#include "BrevoltaIdentity.h"
#include "Forms.h"

namespace {

// The program's identity without its icon, whose pictures this executable does not hold. Its
// names are views of static text, so the copy outlives every use.
const ProgramIdentity kIdentity = [] {
    ProgramIdentity identity = kBrevolta;
    identity.iconPictures = {};
    return identity;
}();

class Plain : public TForm {
  public:
    explicit Plain(TComponent* owner) : TForm(owner) { Widget()->resize(200, 100); }
};

// What a piece of work saw: whether it ran, and on which thread.
struct Trace {
    std::atomic<bool> ran{false};
    std::thread::id on;
    std::function<void()> Work() {
        return [this] {
            on = std::this_thread::get_id();
            ran = true;
        };
    }
};

// Waits until the work has run, for as long as a loaded machine may take to start a thread.
bool RanWithin(const Trace& trace, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!trace.ran && std::chrono::steady_clock::now() < end) {
        QTest::qWait(5);
    }
    return trace.ran;
}

class AfterFirstPaint : public testing::TestWithParam<bool> {
  protected:
    void SetUp() override { application_testing::FailThreadStarts(ThreadsFail()); }
    void TearDown() override {
        application_testing::FailThreadStarts(false);
        SetRunningProgram(kBrevolta);
    }
    bool ThreadsFail() const { return GetParam(); }
    // Where the work must have run: on the main thread exactly when no thread can start.
    void ExpectRanWhereItCould(const Trace& trace) const {
        ASSERT_TRUE(trace.ran);
        EXPECT_EQ(trace.on == std::this_thread::get_id(), ThreadsFail());
    }
};

INSTANTIATE_TEST_SUITE_P(Threads, AfterFirstPaint, testing::Bool(),
                         [](const auto& info) { return info.param ? "CannotStart" : "Start"; });

// Work handed before the main form's first paint waits for it; work handed after it starts at
// once.
TEST_P(AfterFirstPaint, WorkWaitsForTheMainFormsFirstPaint) {
    TApplication app(kIdentity);
    Trace early, late;
    Plain* form = nullptr;
    app.CreateForm(form);
    app.AfterFirstPaint(early.Work());
    QApplication::processEvents();
    EXPECT_FALSE(early.ran) << "ran before the form was shown";

    form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Widget()));
    EXPECT_TRUE(RanWithin(early, std::chrono::seconds(30)));
    ExpectRanWhereItCould(early);

    app.AfterFirstPaint(late.Work());
    if (ThreadsFail()) {
        EXPECT_TRUE(late.ran) << "work without a thread waits for nothing";
    }
    EXPECT_TRUE(RanWithin(late, std::chrono::seconds(30)));
    ExpectRanWhereItCould(late);
}

// A form whose creation hands work on: the application tells it that the main form is being
// created, and only then.
class Handing : public TForm {
  public:
    explicit Handing(TComponent* owner) : TForm(owner) {
        OnCreate = [](TObject*) {
            creatingSeen = Application->CreatingMainForm();
            Application->AfterFirstPaint(handed->Work());
        };
    }
    static inline bool creatingSeen = false;
    static inline Trace* handed = nullptr;
};

// Work whose paint never comes (the window was never shown) runs when the application ends, on
// the main thread, and a failing piece of work ends nothing.
TEST_P(AfterFirstPaint, WorkOfAWindowNeverShownRunsAtTheEnd) {
    Trace trace;
    Handing::handed = &trace;
    bool failed = false;
    {
        TApplication app(kIdentity);
        Handing* form = nullptr;
        app.CreateForm(form);
        EXPECT_TRUE(Handing::creatingSeen);
        EXPECT_FALSE(app.CreatingMainForm());
        app.AfterFirstPaint([&failed] {
            failed = true;
            throw std::runtime_error("no disk");
        });
        QApplication::processEvents();
        EXPECT_FALSE(trace.ran);
    }
    EXPECT_TRUE(failed);
    ASSERT_TRUE(trace.ran);
    EXPECT_EQ(trace.on, std::this_thread::get_id());
}

}  // namespace
