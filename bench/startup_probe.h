// Shared by the two start-up programs: reports, once the window is on the screen, the
// monotonic clock and the peak memory so far, then ends.
#pragma once

#include <sys/resource.h>
#include <QCoreApplication>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <ctime>

inline void ReportWhenShown(QWidget* window) {
    while (!window->windowHandle() || !window->windowHandle()->isExposed()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    QCoreApplication::processEvents();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%lld.%09ld %ld\n", static_cast<long long>(now.tv_sec), now.tv_nsec,
                usage.ru_maxrss);
    std::fflush(stdout);
}
