// The busy cursor's rules, without any control: shown inside a handler only, for work known to
// be long at once and for other work after a third of a second, and taken back when the
// handler ends or asks the person anything. How the memo's loads and saves and the progress
// bar use it is in memo_test.cpp.
#include <QCursor>
#include <QGuiApplication>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "Busy.h"

namespace {

bool Busy() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

void Wait(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

TEST(BusyScope, ShowsTheCursorOnlyInsideAHandlerUntilItEnds) {
    ShowBusyNow();
    EXPECT_FALSE(Busy()) << "outside a handler nothing would take it back";
    {
        const BusyScope handler;
        {
            const BusyScope inner;
            ShowBusyNow();
            EXPECT_TRUE(Busy());
        }
        EXPECT_TRUE(Busy()) << "an inner scope leaves it to the outermost";
    }
    EXPECT_FALSE(Busy());
}

TEST(BusyScope, OtherWorkShowsItOnceItHasRunAThirdOfASecond) {
    const BusyScope handler;
    ShowBusyIfLong();
    EXPECT_FALSE(Busy());
    Wait(400);
    ShowBusyIfLong();
    EXPECT_TRUE(Busy());
    // The time spent on a question is not work: the clock starts again.
    EndBusy();
    EXPECT_FALSE(Busy());
    ShowBusyIfLong();
    EXPECT_FALSE(Busy());
}

}  // namespace
