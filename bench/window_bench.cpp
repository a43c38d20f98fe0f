// One long line through the real window: the program under Xvfb, driven with key and mouse
// events from the X server (xdotool), against the bare editing component in a window of the
// message box's size (bare_window) doing the same, each process's CPU time read from /proc.
//   build/bench/window_bench [MiB ...]  (skips where Xvfb or xdotool is missing)
// A line of 1 MiB and one of 4 MiB (`a@example.org,` repeated): the load, then with the caret
// at the line's start a click, a key, the key that takes it back and End, and the same at the
// line's end; then the load of a line of 20 MiB. While the caret blinks in a long line each
// blink lays out part of it again, so every figure is the CPU time the action adds over the
// process's idle rate, measured until the process is back at that rate.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Registry.h"
#include "TestFiles.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

bool OnPath(const std::string& tool) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        if (access((dirs.substr(start, end - start) + "/" + tool).c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs a tool to its end.
void Run(const std::vector<std::string>& args) {
    int status = 0;
    waitpid(Spawn(args), &status, 0);
}

void Stop(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

void Sleep(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// CPU time of every thread of the process, in seconds.
double Cpu(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    if (DIR* dir = opendir(tasks.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') {
                continue;
            }
            std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
            double ns = 0;
            stat >> ns;
            total += ns / 1e9;
        }
        closedir(dir);
    }
    return total;
}

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The CPU time `action` adds: from the action until the process's CPU rate has levelled out
// (two seconds in a row within a fifth of each other), less that rate over the time waited.
// The rate left is the caret's blink and the timers, which the idle process pays as well.
template <class Action>
double Cost(pid_t pid, const Action& action) {
    const Clock::time_point start = Clock::now();
    const double before = Cpu(pid);
    action();
    std::vector<double> seconds;  // CPU at each whole second after the action
    for (;;) {
        Sleep(std::max(0.0, static_cast<double>(seconds.size() + 1) - Since(start)));
        seconds.push_back(Cpu(pid));
        const std::size_t n = seconds.size();
        if (n >= 3) {
            const double last = seconds[n - 1] - seconds[n - 2];
            const double previous = seconds[n - 2] - seconds[n - 3];
            if (std::abs(last - previous) <= 0.2 * std::max(last, previous) + 0.005) {
                const double rate = (last + previous) / 2;
                return std::max(0.0, seconds.back() - before - rate * Since(start));
            }
        }
        if (n > 900) {
            std::fprintf(stderr, "the process did not come to rest\n");
            std::exit(1);
        }
    }
}

// The window of the process that has the focus.
std::string ActiveWindow() {
    char name[] = "/tmp/window_bench_XXXXXX";
    const int fd = mkstemp(name);
    close(fd);
    const std::string command = "xdotool getactivewindow > " + std::string(name);
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "no active window\n");
        std::exit(1);
    }
    std::string id;
    std::ifstream(name) >> id;
    unlink(name);
    return id;
}

void Key(const std::string& key) {
    Run({"xdotool", "key", key});
}

void Click(const std::string& window, int x, int y) {
    Run({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y), "click",
         "1"});
}

// Brings the window to the front; without a window manager it can only take the focus.
void Focus(const std::string& window, bool managed) {
    Run({"xdotool", managed ? "windowactivate" : "windowfocus", window});
    Sleep(0.5);
}

// Waits until the process has shown its window and rests.
void Settle(pid_t pid) {
    Sleep(1.0);
    Cost(pid, [] {});
}

std::string LongLine(std::size_t bytes) {
    const std::string piece = "a@example.org,";
    std::string line;
    line.reserve(bytes + piece.size());
    while (line.size() < bytes) {
        line += piece;
    }
    line.resize(bytes);
    return line;
}

// The text box's place in the window, from the window's description at 96 dpi.
struct Place {
    int textX, textY;  // a point in the text's first line, near its left edge
    int loadX, loadY;  // the load command's button (none for the reference)
};

const char* const kActions[] = {
    "click, caret at the start", "key, caret at the start", "erase, caret at the start",
    "End from the start",        "click, caret at the end", "key, caret at the end",
    "erase, caret at the end",   "End at the end",
};

// Load, then the actions above, in one process. `load` starts the load.
std::vector<double> Session(pid_t pid, const std::string& window, const Place& place,
                            const std::function<void()>& load) {
    std::vector<double> out;
    out.push_back(Cost(pid, load));
    auto click = [&] { Click(window, place.textX, place.textY); };
    out.push_back(Cost(pid, click));
    out.push_back(Cost(pid, [] { Key("x"); }));
    out.push_back(Cost(pid, [] { Key("BackSpace"); }));
    out.push_back(Cost(pid, [] { Key("End"); }));
    out.push_back(Cost(pid, click));
    Key("ctrl+End");
    Cost(pid, [] {});
    out.push_back(Cost(pid, [] { Key("x"); }));
    out.push_back(Cost(pid, [] { Key("BackSpace"); }));
    out.push_back(Cost(pid, [] { Key("End"); }));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // The sizes of the lines in MiB, 20 standing for the load alone; by default all three.
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty()) {
        sizes = {1, 4, 20};
    }
    if (!OnPath("Xvfb") || !OnPath("xdotool")) {
        std::printf("skipped: Xvfb and xdotool are needed (apt-get install xvfb xdotool)\n");
        return 0;
    }
    const std::string dir = BENCH_DIR;
    TempDir config;
    TempDir files;
    setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    {
        // A later launch: the first one would greet first.
        TRegistry registry;
        registry.SetRootKey(HKEY_LOCAL_MACHINE);
        registry.OpenKey("Software\\Velkor\\Applications", true);
        registry.WriteInteger("Oxa Brevolta v1.0", 1);
    }

    int display = 90;
    while (Exists("/tmp/.X" + std::to_string(display) + "-lock") ||
           Exists("/tmp/.X11-unix/X" + std::to_string(display))) {
        ++display;
    }
    const std::string name = ":" + std::to_string(display);
    const pid_t server =
        Spawn({"Xvfb", name, "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-dpi", "96"});
    for (int i = 0; i < 100 && !Exists("/tmp/.X11-unix/X" + std::to_string(display)); ++i) {
        Sleep(0.1);
    }
    setenv("DISPLAY", name.c_str(), 1);
    // A window manager gives the focus to the window shown, as on a desktop.
    const pid_t manager = OnPath("openbox") ? Spawn({"openbox"}) : -1;
    Sleep(1.0);

    std::printf("%-32s %10s %10s %7s\n", "one line, CPU per action", "program", "component",
                "ratio");
    double worst = 0;
    for (const int mib : sizes) {
        const std::string path = files / ("line" + std::to_string(mib) + ".txt");
        WriteBytes(path, LongLine(std::size_t(mib) << 20));

        const pid_t ours = Spawn({dir + "/../brevolta"});
        Settle(ours);
        const std::string oursWindow = ActiveWindow();
        // The message box is at (5, 115) and its load button at (5, 80), 175 by 16.
        const Place oursPlace{5 + 40, 115 + 12, 5 + 87, 80 + 8};
        auto oursLoad = [&] {
            Click(oursWindow, oursPlace.loadX, oursPlace.loadY);
            Sleep(1.5);
            Run({"xdotool", "type", "--delay", "0", path});
        };

        const pid_t bare = Spawn({dir + "/bare_window", path});
        Settle(bare);
        const std::string bareWindow = ActiveWindow();
        const Place barePlace{40, 12, 0, 0};

        std::vector<double> a, b;
        if (mib >= 20) {
            oursLoad();
            a.push_back(Cost(ours, [] { Key("Return"); }));
            b.push_back(Cost(bare, [] { Key("F5"); }));
        } else {
            // The dialog's own cost stays out of the load: the path is typed before.
            Focus(oursWindow, manager > 0);
            oursLoad();
            a = Session(ours, oursWindow, oursPlace, [] { Key("Return"); });
            Focus(bareWindow, manager > 0);
            b = Session(bare, bareWindow, barePlace, [] { Key("F5"); });
        }
        Stop(ours);
        Stop(bare);
        for (std::size_t i = 0; i < a.size(); ++i) {
            const std::string what =
                std::to_string(mib) + " MiB " + (i == 0 ? std::string("load") : kActions[i - 1]);
            const double ratio = a[i] / std::max(b[i], 1e-3);
            std::printf("%-32s %8.0f ms %8.0f ms %7.2f\n", what.c_str(), a[i] * 1e3, b[i] * 1e3,
                        ratio);
            std::fflush(stdout);
            worst = std::max(worst, ratio);
        }
    }
    if (manager > 0) {
        Stop(manager);
    }
    Stop(server);
    std::printf("ratio %.2f (the largest, the program against the bare component)\n", worst);
    return 0;
}
