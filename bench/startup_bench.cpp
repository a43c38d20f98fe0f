// Time and processor time from process start to the main window shown, and peak memory,
// against the same window written directly in Qt Widgets (peer_window), with a window of one
// line of text for context; alternating launches, 15 of each unless the argument says how
// many, medians.
//   build/bench/startup_bench [launches]   (offscreen unless QT_QPA_PLATFORM says otherwise)
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "BrevoltaIdentity.h"
#include "Registry.h"
#include "TestFiles.h"

namespace {

struct Sample {
    double seconds;
    double cpuSeconds;
    double peakKb;
};

double Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

Sample Launch(const std::string& program) {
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
        execl(program.c_str(), program.c_str(), nullptr);
        _exit(127);
    }
    close(out[1]);
    char buffer[128] = {};
    const ssize_t n = read(out[0], buffer, sizeof buffer - 1);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    double shown = 0;
    long cpu = 0;
    long peak = 0;
    if (n <= 0 || std::sscanf(buffer, "%lf %ld %ld", &shown, &cpu, &peak) != 3) {
        std::fprintf(stderr, "%s did not report\n", program.c_str());
        std::exit(1);
    }
    return {shown - start, cpu / 1e6, static_cast<double>(peak)};
}

struct Series {
    const char* name;
    std::string program;
    std::vector<Sample> samples;

    double Median(double Sample::*field) const {
        std::vector<double> v;
        for (const Sample& s : samples) {
            v.push_back(s.*field);
        }
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    void Print() const {
        std::printf("%-38s %7.1f ms %7.1f ms %8.0f KiB\n", name, Median(&Sample::seconds) * 1000,
                    Median(&Sample::cpuSeconds) * 1000, Median(&Sample::peakKb));
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int launches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    TempDir config;
    setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    {
        // A later launch: the first one would wait for the welcome box to be closed. The hive
        // is the program's own.
        SetRunningProgram(kBrevolta);
        TRegistry registry;
        registry.SetRootKey(HKEY_LOCAL_MACHINE);
        registry.OpenKey("Software\\Velkor\\Applications", true);
        registry.WriteInteger("Oxa Brevolta v1.0", 1);
    }
    const std::string dir = BENCH_DIR;
    Series ours{"program", dir + "/startup_program", {}};
    Series peer{"the same window in Qt Widgets", dir + "/peer_window", {}};
    Series line{"for context, a window of one line", dir + "/minimal_window", {}};
    Series* all[] = {&ours, &peer, &line};
    for (Series* s : all) {
        Launch(s->program);  // warms the file cache
    }
    for (int i = 0; i < launches; ++i) {
        for (Series* s : all) {
            s->samples.push_back(Launch(s->program));
        }
    }
    const auto ratios = [&](const Series& a, const Series& b) {
        std::printf("time %.3f, CPU %.3f, memory %.3f",
                    a.Median(&Sample::seconds) / b.Median(&Sample::seconds),
                    a.Median(&Sample::cpuSeconds) / b.Median(&Sample::cpuSeconds),
                    a.Median(&Sample::peakKb) / b.Median(&Sample::peakKb));
    };
    std::printf("start-up to the shown window, median of %d (%s)\n", launches,
                std::getenv("QT_QPA_PLATFORM"));
    std::printf("%-38s %10s %10s %12s\n", "", "time", "CPU", "peak memory");
    for (Series* s : all) {
        s->Print();
    }
    std::printf("program against a window of one line: ");
    ratios(ours, line);
    std::printf("\nratio against the same window in Qt Widgets: ");
    ratios(ours, peer);
    std::printf("\n");
    return 0;
}
