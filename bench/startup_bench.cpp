// Time from process start to the main window shown, and peak memory, against a minimal Qt
// Widgets program showing a window with one line of text, since any text brings the font
// machinery in; 15 alternating launches each, medians. The same window without text is shown
// for context.
//   build/bench/startup_bench            (offscreen unless QT_QPA_PLATFORM says otherwise)
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "Registry.h"
#include "TestFiles.h"

namespace {

struct Sample {
    double seconds;
    long peakKb;
};

double Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

Sample Launch(const char* program, const char* argument = nullptr) {
    int out[2];
    if (pipe(out) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const double start = Now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        execl(program, program, argument, nullptr);
        _exit(127);
    }
    close(out[1]);
    char buffer[128] = {};
    const ssize_t n = read(out[0], buffer, sizeof buffer - 1);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    double shown = 0;
    long peak = 0;
    if (n <= 0 || std::sscanf(buffer, "%lf %ld", &shown, &peak) != 2) {
        std::fprintf(stderr, "%s did not report\n", program);
        std::exit(1);
    }
    return {shown - start, peak};
}

template <class T>
T Median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    TempDir config;
    setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    {
        // A later launch: the first one would wait for the welcome box to be closed.
        TRegistry registry;
        registry.SetRootKey(HKEY_LOCAL_MACHINE);
        registry.OpenKey("Software\\Velkor\\Applications", true);
        registry.WriteInteger("Oxa Brevolta v1.0", 1);
    }
    const std::string dir = BENCH_DIR;
    const std::string ours = dir + "/startup_program";
    const std::string reference = dir + "/minimal_window";
    std::vector<double> ourTimes, refTimes, emptyTimes;
    std::vector<long> ourPeaks, refPeaks, emptyPeaks;
    Launch(ours.c_str());  // warm the file cache for both
    Launch(reference.c_str());
    for (int i = 0; i < 15; ++i) {
        const Sample a = Launch(reference.c_str(), "--text");
        const Sample b = Launch(ours.c_str());
        refTimes.push_back(a.seconds);
        refPeaks.push_back(a.peakKb);
        ourTimes.push_back(b.seconds);
        ourPeaks.push_back(b.peakKb);
        const Sample c = Launch(reference.c_str());
        emptyTimes.push_back(c.seconds);
        emptyPeaks.push_back(c.peakKb);
    }
    const double t = Median(ourTimes), rt = Median(refTimes);
    const double m = static_cast<double>(Median(ourPeaks)),
                 rm = static_cast<double>(Median(refPeaks));
    std::printf("start-up to the shown window (median of 15)\n");
    std::printf("program: %.1f ms, peak %.0f KiB\n", t * 1000, m);
    std::printf("minimal Qt window with one line of text: %.1f ms, peak %.0f KiB\n", rt * 1000, rm);
    std::printf("for context, the same window without text: %.1f ms, peak %ld KiB\n",
                Median(emptyTimes) * 1000, Median(emptyPeaks));
    std::printf("memory ratio %.3f\n", m / rm);
    std::printf("ratio %.3f\n", t / rt);
    return 0;
}
