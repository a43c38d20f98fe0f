// One long line and a long list through the real window: the program under Xvfb, driven with
// key and mouse events from the X server (xdotool, the clipboard held by xclip), against the
// bare editing component in a window of the message box's size (bare_window) doing the same,
// each process's CPU time read from /proc.
//   build/bench/window_bench [MiB|list ...]  (skips where Xvfb, xdotool or xclip is missing)
// A line of 1 MiB and one of 4 MiB (`a@example.org,` repeated): the load, then with the caret
// at the line's start a click, a key, the key that takes it back and End, then at the line's
// end a key, the key that takes it back, a click and End; and the load of a line of 20 MiB.
// With the caret in the 1 MiB line, the CPU time a second the process spends at rest from 11 s
// after the last input on. A list of 1,000,000 recipients in the recipient list: the load, then
// at its start, near its middle and at its end a key, Enter, Backspace and a paste of one line.
// Each load watches the pointer's cursor through XFixes, where that library is present.
// While the caret blinks in a long line each blink lays out part of it again, so every figure
// is the CPU time the action adds over the process's rest rate, measured until the process is
// back at rest. On a busy machine an X event can arrive late or a window can be slow to show,
// so nothing here waits a fixed time: the bench waits for the window, the focus and the rest it
// needs, checks after each action that it took effect (the program's saved text, the bare
// component's report of its length and caret), and stops with an error where one did not.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BrevoltaIdentity.h"
#include "Registry.h"
#include "TestFiles.h"
#include "VirtualDisplay.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The processes this bench started, stopped in reverse order when it ends or gives up.
std::vector<pid_t> children;
// The bench's X server, stopped after them, when the bench ends or gives up.
std::optional<VirtualDisplay> xServer;

void Stop(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    children.erase(std::remove(children.begin(), children.end(), pid), children.end());
}

void StopAll() {
    while (!children.empty()) {
        Stop(children.back());
    }
    xServer.reset();
}

bool OnPath(const std::string& tool);
int Run(const std::vector<std::string>& args, std::string* output = nullptr);

// An action that did not take effect makes every figure after it meaningless: say which one
// and stop, rather than print a ratio.
[[noreturn]] void Fail(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::fflush(stdout);
    std::fprintf(stderr, "window_bench: FAILED: ");
    std::vfprintf(stderr, format, args);
    std::fprintf(stderr, "\n");
    va_end(args);
    static bool failing = false;
    if (!failing && std::getenv("DISPLAY") && OnPath("import")) {
        // What the screen showed, to see why.
        failing = true;
        Run({"import", "-window", "root", "/tmp/window_bench_failed.png"});
        std::fprintf(stderr, "window_bench: the screen is in /tmp/window_bench_failed.png\n");
    }
    StopAll();
    std::exit(1);
}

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

// Starts a process with its standard output into `out` (-1: nowhere).
pid_t Spawn(const std::vector<std::string>& args, int out = -1) {
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out >= 0) {
        posix_spawn_file_actions_adddup2(&actions, out, 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    const char* errors = std::getenv("WINDOW_BENCH_ERRORS");
    posix_spawn_file_actions_addopen(&actions, 2, errors ? errors : "/dev/null",
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        Fail("cannot start %s", argv[0]);
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Starts a process that lives until the bench stops it.
pid_t Start(const std::vector<std::string>& args) {
    const pid_t pid = Spawn(args);
    children.push_back(pid);
    return pid;
}

// Runs a tool to its end; its exit status, and its output without the final line break.
int Run(const std::vector<std::string>& args, std::string* output) {
    int pipes[2];
    if (pipe2(pipes, O_CLOEXEC) != 0) {
        Fail("no pipe");
    }
    const pid_t pid = Spawn(args, pipes[1]);
    close(pipes[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(pipes[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0) {
            text.append(buffer, std::size_t(n));
        } else if (errno != EINTR) {
            break;
        }
    }
    close(pipes[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    if (output) {
        *output = text;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

void Sleep(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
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
    } else {
        Fail("process %d has gone", int(pid));
    }
    return total;
}

// The time the process's main thread has run or waited to run, in seconds: where it grows as
// fast as the clock, the thread never slept, however the machine shares its cores out.
double Wanted(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/schedstat");
    double run = 0, wait = 0;
    stat >> run >> wait;
    return (run + wait) / 1e9;
}

// The CPU time `action` adds: from the action until the process is back at rest, less the
// rest rate over the part of the time waited in which the process was idle. At rest means two
// seconds in a row in which the main thread slept for a good part of the time and the CPU spent
// within a fifth of each other; the rate left is the caret's blink and the timers, which the
// idle process pays as well. A busy process on a shared machine can spend a level rate too,
// hence the sleep. While the action's own work runs, nothing blinks: that part of the time
// pays no rest. The main thread's wanted time grows as fast as the clock while it works and at
// the rest rate while idle, which tells the idle part: (wall - wanted) / (1 - rest).
double lastRest = 0;  // the rest rate the last Cost found, in CPU seconds a second

template <class Action>
double Cost(pid_t pid, const Action& action) {
    const Clock::time_point start = Clock::now();
    const double before = Cpu(pid);
    const double wantedBefore = Wanted(pid);
    action();
    struct Sample {
        double cpu, wanted, wall;
    };
    std::vector<Sample> samples{{Cpu(pid), Wanted(pid), Since(start)}};
    for (;;) {
        Sleep(std::max(0.05, static_cast<double>(samples.size()) - Since(start)));
        samples.push_back({Cpu(pid), Wanted(pid), Since(start)});
        const std::size_t n = samples.size();
        if (n >= 3) {
            auto rate = [&](std::size_t i) {
                return (samples[i].cpu - samples[i - 1].cpu) /
                       (samples[i].wall - samples[i - 1].wall);
            };
            auto slept = [&](std::size_t i) {
                return samples[i].wanted - samples[i - 1].wanted <
                       0.85 * (samples[i].wall - samples[i - 1].wall);
            };
            const double last = rate(n - 1), previous = rate(n - 2);
            if (slept(n - 1) && slept(n - 2) &&
                std::abs(last - previous) <= 0.2 * std::max(last, previous) + 0.005) {
                const double rest = (last + previous) / 2;
                lastRest = rest;
                const double wall = samples.back().wall;
                const double worked = samples.back().wanted - wantedBefore;
                const double idle =
                    rest < 0.9 ? std::clamp((wall - worked) / (1 - rest), 0.0, wall) : wall;
                return samples.back().cpu - before - rest * idle;
            }
        }
        if (Since(start) > 900) {
            Fail("process %d did not come back to rest in 15 minutes", int(pid));
        }
    }
}

// Waits until the process rests.
void Rest(pid_t pid) {
    Cost(pid, [] {});
}

// The first visible window of the process whose title matches the pattern, waiting for it
// up to a minute. Polled: xdotool's own wait gives up when a window it looks at goes away.
std::string WaitWindow(pid_t pid, const std::string& pattern) {
    const Clock::time_point start = Clock::now();
    std::string ids;
    while (Run({"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid),
                "--name", pattern},
               &ids) != 0 ||
           ids.empty()) {
        if (Since(start) > 60) {
            std::string shown;
            Run({"xdotool", "search", "--onlyvisible", "--name", ".", "getwindowname", "%@"},
                &shown);
            Fail("no window \"%s\" of process %d within a minute; shown: %s", pattern.c_str(),
                 int(pid), shown.c_str());
        }
        Sleep(0.1);
    }
    return ids.substr(0, ids.find('\n'));
}

bool Gone(pid_t pid, const std::string& pattern, double seconds) {
    const Clock::time_point start = Clock::now();
    while (Run({"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid),
                "--name", pattern}) == 0) {
        if (Since(start) > seconds) {
            return false;
        }
        Sleep(0.1);
    }
    return true;
}

void WaitGone(pid_t pid, const std::string& pattern) {
    if (!Gone(pid, pattern, 60)) {
        Fail("the window \"%s\" stayed open", pattern.c_str());
    }
}

std::string Title(const std::string& window) {
    std::string title;
    Run({"xdotool", "getwindowname", window}, &title);
    return title;
}

std::string Focused() {
    std::string id;
    Run({"xdotool", "getwindowfocus"}, &id);
    return id;
}

// Gives the window the keyboard's focus, through the window manager where there is one, and
// checks that it has it.
bool managed = false;
void Focus(const std::string& window) {
    for (int attempt = 0; attempt < 5 && Focused() != window; ++attempt) {
        Run({"timeout", "20", "xdotool", managed ? "windowactivate" : "windowfocus", "--sync",
             window});
    }
    if (Focused() != window) {
        Fail("the window %s does not take the focus (%s has it)", window.c_str(),
             Focused().c_str());
    }
}

// Sends a key to the window, which must have the focus.
void Key(const std::string& window, const std::string& key) {
    if (Focused() != window) {
        Fail("the window %s lost the focus before the key %s", window.c_str(), key.c_str());
    }
    if (Run({"xdotool", "key", key}) != 0) {
        Fail("xdotool could not send %s", key.c_str());
    }
}

void Type(const std::string& window, const std::string& text) {
    if (Focused() != window) {
        Fail("the window %s lost the focus before typing", window.c_str());
    }
    Run({"xdotool", "type", "--delay", "0", text});
}

// Puts the pointer on a point of the window, and checks that it is there: the window's origin,
// where the pointer lands when sent to its (0, 0), plus the point.
void Point(const std::string& window, int x, int y) {
    Focus(window);
    auto at = [&](int dx, int dy) {
        Run({"xdotool", "mousemove", "--window", window, std::to_string(dx), std::to_string(dy)});
        std::string shell;
        Run({"xdotool", "getmouselocation", "--shell"}, &shell);
        auto field = [&](const std::string& name) {
            const std::size_t found = shell.find(name + "=");
            return found == std::string::npos ? -1
                                              : std::atoi(shell.c_str() + found + name.size() + 1);
        };
        return std::make_pair(field("X"), field("Y"));
    };
    const std::pair<int, int> origin = at(0, 0);
    for (int i = 0; i < 20; ++i) {
        const std::pair<int, int> now = at(x, y);
        if (now.first == origin.first + x && now.second == origin.second + y) {
            return;
        }
        Sleep(0.05);
    }
    Fail("the pointer did not come to %d,%d of the window %s", x, y, window.c_str());
}

void Click(const std::string& window) {
    if (Focused() != window) {
        Fail("the window %s lost the focus before the click", window.c_str());
    }
    Run({"xdotool", "click", "1"});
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

// The pointer's cursor through the XFixes extension, loaded at run time so that the bench
// builds without the X development files; where they are missing the cursor goes unseen.
class CursorWatch {
  public:
    explicit CursorWatch(const std::string& display) {
        x11_ = dlopen("libX11.so.6", RTLD_NOW);
        fixes_ = dlopen("libXfixes.so.3", RTLD_NOW);
        if (!x11_ || !fixes_) {
            return;
        }
        auto open = reinterpret_cast<void* (*)(const char*)>(dlsym(x11_, "XOpenDisplay"));
        auto query =
            reinterpret_cast<int (*)(void*, int*, int*)>(dlsym(fixes_, "XFixesQueryVersion"));
        image_ = reinterpret_cast<Image* (*)(void*)>(dlsym(fixes_, "XFixesGetCursorImage"));
        free_ = reinterpret_cast<int (*)(void*)>(dlsym(x11_, "XFree"));
        if (!open || !query || !image_ || !free_ || !(display_ = open(display.c_str()))) {
            return;
        }
        int major = 4, minor = 0;
        if (!query(display_, &major, &minor) || major < 2) {
            display_ = nullptr;
        }
    }
    bool Works() const { return display_ != nullptr; }

    // The shown cursor's name, or its size and serial where it has none.
    std::string Current() const {
        Image* image = image_(display_);
        if (!image) {
            return "?";
        }
        std::string name = image->name ? image->name : "";
        if (name.empty()) {
            name = "#" + std::to_string(image->serial) + " " + std::to_string(image->width) + "x" +
                   std::to_string(image->height);
        }
        free_(image);
        return name;
    }

    // The cursors shown while `action` runs, each with the first and the last time it was
    // seen, in seconds after the start.
    struct Seen {
        std::string name;
        double first, last;
    };
    template <class Action>
    std::vector<Seen> During(const Action& action) {
        std::vector<Seen> seen;
        std::atomic<bool> done{false};
        const Clock::time_point start = Clock::now();
        std::thread watch([&] {
            while (!done) {
                const std::string now = Current();
                const double at = Since(start);
                // The frames of an animated cursor have no names of their own.
                const bool frame = !seen.empty() && now[0] == '#' && seen.back().name[0] != '#';
                if (seen.empty() || (seen.back().name != now && !frame)) {
                    seen.push_back({now, at, at});
                } else {
                    seen.back().last = at;
                }
                Sleep(0.01);
            }
        });
        action();
        done = true;
        watch.join();
        return seen;
    }

  private:
    struct Image {  // XFixesCursorImage from version 2 on
        short x, y;
        unsigned short width, height, xhot, yhot;
        unsigned long serial;
        unsigned long* pixels;
        unsigned long atom;
        const char* name;
    };
    void* x11_ = nullptr;
    void* fixes_ = nullptr;
    void* display_ = nullptr;
    Image* (*image_)(void*) = nullptr;
    int (*free_)(void*) = nullptr;
};

// The program: its main window, and its text read back through its own save command.
struct Program {
    pid_t pid;
    std::string window;
    std::string dir;
    int saves = 0;
    // The box the bench works in: the message text, or the recipient list.
    bool list = false;

    const char* LoadTitle() const {
        return list ? "Укажите файл со списком" : "Укажите файл \\*\\.txt";
    }

    // Opens the load dialog and types the path; the key that loads is left to the caller.
    std::string OpenLoad(const std::string& path) {
        // The load buttons at (5, 80) and (330, 80), 175 by 16.
        Point(window, (list ? 330 : 5) + 87, 80 + 8);
        Click(window);
        const std::string dialog = WaitWindow(pid, LoadTitle());
        Focus(dialog);
        Rest(pid);
        Type(dialog, path);
        Rest(pid);
        return dialog;
    }
    void Loaded() {
        WaitGone(pid, LoadTitle());
        Focus(window);
    }

    std::string Saved() {
        Focus(window);
        const std::string path = dir + "/saved" + std::to_string(++saves) + ".txt";
        Key(window, list ? "alt+s" : "ctrl+s");
        const char* title = list ? "куда сохранить список" : "куда сохранить текст";
        const std::string dialog = WaitWindow(pid, title);
        Focus(dialog);
        Rest(pid);
        Type(dialog, path);
        Rest(pid);
        // The name box's completion list can take the first Return for itself.
        for (int attempt = 0; attempt < 3; ++attempt) {
            Key(dialog, "Return");
            if (Gone(pid, title, 10)) {
                break;
            }
            Rest(pid);
        }
        WaitGone(pid, title);
        const Clock::time_point start = Clock::now();
        while (!Exists(path)) {
            if (Since(start) > 120) {
                Fail("the program did not save %s", path.c_str());
            }
            Sleep(0.1);
        }
        Rest(pid);
        Focus(window);
        const std::string text = ReadBytes(path);
        unlink(path.c_str());
        return text;
    }

    // The text must be `line`, with an `x` inserted in [from, to] where from >= 0. The line
    // holds x's of its own, so the place is where the text first differs from it, which can
    // be one before the caret's.
    void Expect(const std::string& line, long from, long to, const char* after) {
        const std::string text = Saved();
        const std::size_t at =
            std::mismatch(line.begin(), line.end(), text.begin(), text.end()).first - line.begin();
        bool ok = false;
        if (from < 0) {
            ok = text == line;
        } else if (text.size() == line.size() + 1 && long(at) >= from - 1 && long(at) <= to &&
                   text[at] == 'x') {
            ok = text.compare(at + 1, std::string::npos, line, at) == 0;
        }
        if (!ok) {
            Fail("after %s the program holds %zu bytes, differing at %zu (wanted %zu%s)", after,
                 text.size(), at, line.size() + (from >= 0 ? 1 : 0),
                 from >= 0 ? " with an x placed" : "");
        }
    }

    // The text must be `before` with `inserted` put in at a byte in [from, to]; `before`
    // becomes that text.
    void ExpectInserted(std::string& before, const std::string& inserted, std::size_t from,
                        std::size_t to, const char* after) {
        std::string text = Saved();
        const std::size_t at =
            std::mismatch(before.begin(), before.end(), text.begin(), text.end()).first -
            before.begin();
        bool ok = false;
        if (text.size() == before.size() + inserted.size()) {
            // The first difference can lie past the place where the inserted text begins
            // with what the list held there.
            for (std::size_t place =
                     std::max(from, at > inserted.size() ? at - inserted.size() : 0);
                 place <= std::min(to, at) && !ok; ++place) {
                ok = text.compare(place, inserted.size(), inserted) == 0 &&
                     text.compare(place + inserted.size(), std::string::npos, before, place) == 0;
            }
        }
        if (!ok) {
            Fail(
                "after %s the program holds %zu bytes, differing at %zu (wanted %zu, \"%s\" "
                "put in at %zu to %zu)",
                after, text.size(), at, before.size() + inserted.size(), inserted.c_str(), from,
                to);
        }
        before = std::move(text);
    }
};

// The reference: its window, and its report of its length and caret.
struct Bare {
    pid_t pid;
    std::string window;

    // The length and the caret, as the component reports them.
    std::pair<long, long> State() {
        const std::string last = Title(window);
        Key(window, "F6");
        const Clock::time_point start = Clock::now();
        std::string title;
        while ((title = Title(window)) == last) {
            if (Since(start) > 60) {
                Fail("the component does not report its state");
            }
            Sleep(0.05);
        }
        long size = -1, caret = -1;
        if (std::sscanf(title.c_str(), "bare component: %ld %ld", &size, &caret) != 2) {
            Fail("the component reports \"%s\"", title.c_str());
        }
        return {size, caret};
    }

    // The length must be `length`, and the caret in [from, to].
    void Expect(std::size_t length, long from, long to, const char* after) {
        Key(window, "F6");
        const Clock::time_point start = Clock::now();
        for (;;) {
            const std::string title = Title(window);
            long size = -1, caret = -1;
            if (std::sscanf(title.c_str(), "bare component: %ld %ld", &size, &caret) == 2 &&
                size == long(length) && caret >= from && caret <= to) {
                return;
            }
            if (Since(start) > 60) {
                Fail("after %s the component reports \"%s\" (wanted %zu, caret %ld to %ld)", after,
                     title.c_str(), length, from, to);
            }
            Sleep(0.05);
        }
    }
};

const char* const kActions[] = {
    "click, caret at the start", "key, caret at the start", "erase, caret at the start",
    "End from the start",        "key, caret at the end",   "erase, caret at the end",
    "click, caret at the end",   "End at the end",
};

// The actions above after the load, each checked before the next. The click at (x, y) lands
// in the text's first line near its left edge: at the line's start before End, and near its end
// after it, as the view has followed the caret. `check(after, length, from, to)` checks the
// text's length and the caret's place (from < 0: unchecked).
// A figure, and the rest rate it was measured against.
struct Figure {
    double cost, rest;
};

// Per action, the figure of the median cost over the rounds.
std::vector<Figure> Median(const std::vector<std::vector<Figure>>& rounds) {
    std::vector<Figure> out;
    for (std::size_t i = 0; i < rounds.front().size(); ++i) {
        std::vector<Figure> all;
        for (const std::vector<Figure>& round : rounds) {
            all.push_back(round[i]);
        }
        std::nth_element(all.begin(), all.begin() + all.size() / 2, all.end(),
                         [](const Figure& x, const Figure& y) { return x.cost < y.cost; });
        out.push_back(all[all.size() / 2]);
    }
    return out;
}

void Session(pid_t pid, const std::string& window, int x, int y, std::size_t n,
             std::vector<Figure>& out,
             const std::function<void(const char*, std::size_t, long, long)>& check) {
    const long end = long(n);
    auto click = [&] { Click(window); };
    Point(window, x, y);
    out.push_back({Cost(pid, click), lastRest});
    check(kActions[0], n, 0, 100);
    out.push_back({Cost(pid, [&] { Key(window, "x"); }), lastRest});
    check(kActions[1], n + 1, 1, 101);
    out.push_back({Cost(pid, [&] { Key(window, "BackSpace"); }), lastRest});
    check(kActions[2], n, 0, 100);
    out.push_back({Cost(pid, [&] { Key(window, "End"); }), lastRest});
    check(kActions[3], n, end, end);
    out.push_back({Cost(pid, [&] { Key(window, "x"); }), lastRest});
    check(kActions[4], n + 1, end + 1, end + 1);
    out.push_back({Cost(pid, [&] { Key(window, "BackSpace"); }), lastRest});
    check(kActions[5], n, end, end);
    Point(window, x, y);
    out.push_back({Cost(pid, click), lastRest});
    check(kActions[6], n, end - 1000, end - 1);
    out.push_back({Cost(pid, [&] { Key(window, "End"); }), lastRest});
    check(kActions[7], n, end, end);
}

// A list of 1,000,000 recipients, ended by a line break.
constexpr int kListLines = 1000000;
std::string RecipientList() {
    std::string list;
    list.reserve(std::size_t(kListLines) * 26);
    for (int i = 0; i < kListLines; ++i) {
        list += "user" + std::to_string(i) + "@example.org\r\n";
    }
    return list;
}

// The one line that the list's paste puts in, from the clipboard.
const std::string kPasted = "p@example.org";

const char* const kPlaces[] = {"start", "middle", "end"};
const char* const kListActions[] = {"key", "Enter", "Backspace", "paste"};

// Where a box is in its window.
struct Area {
    int left, top, width, height;
};

// What the clipboard holds, served by xclip, which ends when another owner takes over.
void HoldClipboard(const std::string& file, const std::string& expected) {
    Start({"xclip", "-selection", "clipboard", "-quiet", file});
    const Clock::time_point start = Clock::now();
    std::string held;
    // Its start tells whose text the clipboard holds.
    const std::string head = expected.substr(0, 64);
    while (Run({"sh", "-c", "xclip -selection clipboard -o | head -c 64"}, &held),
           held != head.substr(0, head.find_last_not_of('\n') + 1)) {
        if (Since(start) > 60) {
            Fail("the clipboard does not hold %s", file.c_str());
        }
        Sleep(0.1);
    }
}

// The clipboard's texts: the list's two halves, and the one line that a measured paste puts in.
struct Clipboard {
    std::string firstHalf, secondHalf, line;
    std::string firstText, secondText;
};

// The places of the list, in the order a session visits them: the middle, where the second
// half of the list pasted over all of it and then the first half pasted before that leave the
// caret (setting up, not measured); then the start and the end.
const int kPlaceOrder[] = {1, 0, 2};

void Place(pid_t pid, const std::string& window, const Area& area, int place,
           const Clipboard& clipboard) {
    Point(window, area.left + 30, area.top + 10);
    Click(window);
    if (place == 0) {
        Key(window, "ctrl+Home");
    } else if (place == 2) {
        Key(window, "ctrl+End");
    } else {
        HoldClipboard(clipboard.secondHalf, clipboard.secondText);
        Key(window, "ctrl+a");
        Key(window, "ctrl+v");
        Rest(pid);
        HoldClipboard(clipboard.firstHalf, clipboard.firstText);
        Key(window, "ctrl+Home");
        Key(window, "ctrl+v");
        Rest(pid);
        HoldClipboard(clipboard.line, kPasted);
    }
}

// At each place of the list: a key, Enter, Backspace (which takes the line break back) and a
// paste, each figure into `out` in the order start, middle, end; `check(place, action)` checks
// what the action did (-1: where the caret was put).
void ListSession(pid_t pid, const std::string& window, const Area& area, const Clipboard& clipboard,
                 std::vector<Figure>& out, const std::function<void(int, int)>& check) {
    std::vector<Figure> figures(12);
    for (const int place : kPlaceOrder) {
        Place(pid, window, area, place, clipboard);
        Rest(pid);
        check(place, -1);
        const char* const keys[] = {"x", "Return", "BackSpace", "ctrl+v"};
        for (int action = 0; action < 4; ++action) {
            figures[std::size_t(place * 4 + action)] = {
                Cost(pid, [&] { Key(window, keys[action]); }), lastRest};
            check(place, action);
        }
    }
    out.insert(out.end(), figures.begin(), figures.end());
}

// CPU time a second of a process left alone with the caret in its box, from `after` seconds
// on, measured over five seconds.
double Idle(pid_t pid, const std::string& window, double after) {
    Focus(window);
    Sleep(after);
    const double before = Cpu(pid);
    Sleep(5);
    return (Cpu(pid) - before) / 5;
}

}  // namespace

int main(int argc, char** argv) {
    // The sizes of the lines in MiB, 20 standing for the load alone, 0 (`list`) for the
    // recipient list; by default all four.
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        sizes.push_back(std::string(argv[i]) == "list" ? 0 : std::atoi(argv[i]));
    }
    if (sizes.empty()) {
        sizes = {1, 4, 20, 0};
    }
    if (!OnPath("Xvfb") || !OnPath("xdotool") || !OnPath("timeout") || !OnPath("xclip")) {
        std::printf(
            "skipped: Xvfb, xdotool and xclip are needed (apt-get install xvfb xdotool xclip)\n");
        return 0;
    }
    const char* const repeat = std::getenv("WINDOW_BENCH_ROUNDS");
    const int rounds = repeat != nullptr && std::atoi(repeat) > 0 ? std::atoi(repeat) : 3;
    const std::string dir = BENCH_DIR;
    TempDir config;
    TempDir files;
    setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    {
        // A later launch: the first one would greet first. The hive is the program's own.
        SetRunningProgram(kBrevolta);
        TRegistry registry;
        registry.SetRootKey(HKEY_LOCAL_MACHINE);
        registry.OpenKey("Software\\Velkor\\Applications", true);
        registry.WriteInteger("Oxa Brevolta v1.0", 1);
    }

    // A display of our own, whose number the server picks among the free ones: another bench
    // may start its server at the same time.
    xServer.emplace("1280x1024x24", 96);
    const std::string name = xServer->Name();
    if (name.empty()) {
        Fail("Xvfb did not start");
    }
    setenv("DISPLAY", name.c_str(), 1);
    // A window manager gives the focus to the window shown, as on a desktop.
    if (OnPath("openbox")) {
        Start({"openbox"});
        managed = true;
    }
    CursorWatch cursor(name);

    std::printf("%-32s %10s %10s %7s\n", "one line, CPU per action", "program", "component",
                "ratio");
    // Below this both figures are within the noise, and their ratio says nothing: 20 ms, or
    // where the caret blinks in a long line, three quarters of a second of the rest rate: the
    // caret blinks twice a second, and a figure can hold one blink more or less than the rate
    // says, and blinks differ in cost.
    auto noise = [](const Figure& x, const Figure& y) {
        return std::max(0.02, 0.75 * std::max(x.rest, y.rest));
    };
    double worst = 0;
    Clipboard clipboard{files / "first.txt", files / "second.txt", files / "pasted.txt", {}, {}};
    WriteBytes(clipboard.line, kPasted);
    HoldClipboard(clipboard.line, kPasted);
    for (const int mib : sizes) {
        const bool list = mib == 0;
        const std::string path =
            files / (list ? std::string("list.txt") : "line" + std::to_string(mib) + ".txt");
        const std::string line = list ? RecipientList() : LongLine(std::size_t(mib) << 20);
        const std::size_t n = line.size();
        WriteBytes(path, line);
        if (list) {
            // The halves meet at a line's start.
            const std::size_t half = line.find("\r\n", n / 2) + 2;
            clipboard.firstText = line.substr(0, half);
            clipboard.secondText = line.substr(half);
            WriteBytes(clipboard.firstHalf, clipboard.firstText);
            WriteBytes(clipboard.secondHalf, clipboard.secondText);
        }
        std::vector<double> idleA, idleB;
        const std::string label = list ? "list" : std::to_string(mib) + " MiB";

        // Each action's figure is the median of the rounds, each round in fresh processes: a
        // single figure on a shared machine can be off by a third.
        std::vector<CursorWatch::Seen> cursors;
        std::vector<std::vector<Figure>> roundsA, roundsB;
        for (int round = 0; round < rounds; ++round) {
            std::vector<Figure> a, b;
            std::vector<CursorWatch::Seen> seen;
            Program ours{Start({dir + "/../brevolta"}), "", files.Path(), 0, list};
            ours.window = WaitWindow(ours.pid, "^Oxa Brevolta v1\\.0$");
            Rest(ours.pid);
            Bare bare{Start({dir + "/bare_window", path}), ""};
            bare.window = WaitWindow(bare.pid, "^bare component$");
            Rest(bare.pid);

            // The dialog's own cost stays out of the load: the path is typed before. On a
            // busy machine the typed path can go astray; then the dialog stays open after
            // the key, that figure measured nothing, and the load is tried again.
            for (int attempt = 1;; ++attempt) {
                Focus(ours.window);
                const std::string dialog = ours.OpenLoad(path);
                auto load = [&] { return Cost(ours.pid, [&] { Key(dialog, "Return"); }); };
                double cost = 0;
                if (cursor.Works()) {
                    // The pointer on the text box, where the busy cursor shows once the dialog
                    // closes.
                    Run({"xdotool", "mousemove", "--window", ours.window, "60", "150"});
                    seen = cursor.During([&] { cost = load(); });
                } else {
                    cost = load();
                }
                if (Gone(ours.pid, ours.LoadTitle(), 10)) {
                    a.push_back({cost, lastRest});
                    break;
                }
                if (attempt == 3) {
                    Fail("the load dialog stayed open after the path and Return, three times");
                }
                Focus(dialog);
                Key(dialog, "Escape");
                WaitGone(ours.pid, ours.LoadTitle());
            }
            ours.Loaded();
            Focus(bare.window);
            b.push_back({Cost(bare.pid, [&] { Key(bare.window, "F5"); }), lastRest});
            bare.Expect(n, 0, 0, "the load");
            if (list) {
                // The recipient list is at (330, 5), 175 by 71.
                std::string held = line;
                const std::size_t middle = clipboard.firstText.size();
                ListSession(ours.pid, ours.window, {330, 5, 175, 71}, clipboard, a,
                            [&](int place, int action) {
                                if (action == 3) {
                                    // The middle's pastes put the whole list in again.
                                    if (place == 1) {
                                        held = line;
                                    }
                                    const std::size_t at = place == 0   ? 0
                                                           : place == 2 ? held.size()
                                                                        : middle;
                                    ours.ExpectInserted(held, "x" + kPasted, at, at,
                                                        kPlaces[place]);
                                }
                            });
                Focus(bare.window);
                long length = 0, caret = 0;
                ListSession(bare.pid, bare.window, {0, 0, 500, 175}, clipboard, b,
                            [&](int place, int action) {
                                const auto [size, at] = bare.State();
                                if (action < 0) {
                                    const bool placed = place == 0 ? at == 0
                                                        : place == 2
                                                            ? at == size
                                                            : at == long(middle) && size == long(n);
                                    if (!placed) {
                                        Fail("the component's caret is at %ld of %ld at the %s", at,
                                             size, kPlaces[place]);
                                    }
                                    length = size;
                                    caret = at;
                                    return;
                                }
                                const long grown[] = {1, 3, 1, 1 + long(kPasted.size())};
                                if (size != length + grown[action] || at != caret + grown[action]) {
                                    Fail(
                                        "after the %s at the %s the component reports %ld %ld "
                                        "(wanted %ld %ld)",
                                        kListActions[action], kPlaces[place], size, at,
                                        length + grown[action], caret + grown[action]);
                                }
                            });
            } else if (mib >= 20) {
                // The save command belongs to the message box, which needs the focus for it.
                Point(ours.window, 5 + 40, 115 + 12);
                Click(ours.window);
                Rest(ours.pid);
                ours.Expect(line, -1, -1, "the load");
            } else {
                Focus(ours.window);
                // The message box is at (5, 115).
                Session(ours.pid, ours.window, 5 + 40, 115 + 12, n, a,
                        [&](const char* after, std::size_t length, long from, long to) {
                            // The program's caret shows in the saved text only where a key
                            // changed it; the others are checked through the next key.
                            if (length != n) {
                                ours.Expect(line, from - 1, to - 1, after);
                            } else if (std::string(after).find("erase") == 0) {
                                ours.Expect(line, -1, -1, after);
                            }
                        });
                // The caret is where the last End put it.
                Key(ours.window, "x");
                Rest(ours.pid);
                ours.Expect(line, long(n), long(n), "the last End");
                if (mib == 1) {
                    idleA.push_back(Idle(ours.pid, ours.window, 11));
                }
                Focus(bare.window);
                Session(bare.pid, bare.window, 40, 12, n, b,
                        [&](const char* after, std::size_t length, long from, long to) {
                            bare.Expect(length, from, to, after);
                        });
                if (mib == 1) {
                    idleB.push_back(Idle(bare.pid, bare.window, 11));
                }
            }
            Stop(ours.pid);
            Stop(bare.pid);
            roundsA.push_back(a);
            roundsB.push_back(b);
            if (round == 0) {
                cursors = seen;
            }
        }
        const std::vector<Figure> a = Median(roundsA), b = Median(roundsB);
        for (std::size_t i = 0; i < a.size(); ++i) {
            const std::string what =
                list ? (i == 0 ? std::string("list load")
                               : std::string("list ") + kListActions[(i - 1) % 4] + ", " +
                                     kPlaces[(i - 1) / 4])
                     : std::to_string(mib) + " MiB " +
                           (i == 0 ? std::string("load") : kActions[i - 1]);
            const double ratio = a[i].cost / std::max(b[i].cost, 1e-3);
            const double floor = noise(a[i], b[i]);
            const bool small = std::max(a[i].cost, b[i].cost) < floor;
            std::printf(
                "%-32s %8.0f ms %8.0f ms %7.2f%s\n", what.c_str(), a[i].cost * 1e3, b[i].cost * 1e3,
                ratio,
                small ? (" (noise: " + std::to_string(int(floor * 1e3)) + " ms)").c_str() : "");
            std::fflush(stdout);
            if (!small) {
                worst = std::max(worst, ratio);
            }
        }
        if (!idleA.empty()) {
            // At rest, 10 s after the last input: where the caret stops blinking in a long
            // line, only the timers are left.
            auto median = [](std::vector<double> v) {
                std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
                return v[v.size() / 2];
            };
            std::printf("%-32s %5.1f ms/s %5.1f ms/s\n", "1 MiB idle, 11-16 s after input",
                        median(idleA) * 1e3, median(idleB) * 1e3);
        }
        if (!cursor.Works()) {
            std::printf("%s load: the cursor cannot be seen (no XFixes)\n", label.c_str());
        } else {
            std::printf("%s load, cursors from the key to rest:", label.c_str());
            for (const CursorWatch::Seen& c : cursors) {
                std::printf(" %s %.2f-%.2f s;", c.name.c_str(), c.first, c.last);
            }
            std::printf("\n");
        }
    }
    StopAll();
    std::printf(
        "ratio %.2f (the largest, the program against the bare component, of the figures "
        "above the noise)\n",
        worst);
    return 0;
}
