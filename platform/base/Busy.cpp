#include "Busy.h"

#include <QCursor>
#include <QGuiApplication>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// Work shorter than this passes without a cursor change, which would only flicker.
constexpr auto kNoticeable = std::chrono::milliseconds(330);

int depth = 0;
Clock::time_point started;
bool shown = false;

}  // namespace

BusyScope::BusyScope() {
    if (depth++ == 0) {
        started = Clock::now();
    }
}

BusyScope::~BusyScope() {
    if (--depth == 0) {
        EndBusy();
    }
}

void ShowBusyNow() {
    if (depth > 0 && !shown && QGuiApplication::instance()) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        shown = true;
    }
}

void ShowBusyIfLong() {
    if (depth > 0 && !shown && Clock::now() - started >= kNoticeable) {
        ShowBusyNow();
    }
}

void EndBusy() {
    if (shown) {
        shown = false;
        QGuiApplication::restoreOverrideCursor();
    }
    started = Clock::now();
}
