// Shared by the start-up programs: reports, once the window is on the screen, the monotonic
// clock, the processor time and the peak memory so far, then ends.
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
    const long cpuMicroseconds = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000L +
                                 usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
    std::printf("%lld.%09ld %ld %ld\n", static_cast<long long>(now.tv_sec), now.tv_nsec,
                cpuMicroseconds, usage.ru_maxrss);
    std::fflush(stdout);
}
