// The real program as a process: arguments change nothing and it ends with 0.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QGuiApplication>
#include <QImage>
#include <QLibraryInfo>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Application.h"
#include "BrevoltaIdentity.h"
#include "Forms.h"
#include "Registry.h"
#include "TestFiles.h"
#include "VirtualDisplay.h"

namespace {

// True once the process has its handler for SIGTERM, so a SIGTERM is taken as a request to
// end rather than a kill.
bool CatchesSigterm(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigCgt:", 0) == 0) {
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            return mask & (1ull << (SIGTERM - 1));
        }
    }
    return false;
}

struct Outcome {
    bool exited = false;
    int code = -1;
};

// Starts the program with `args` and `env`; its standard error goes to the file `errors` when
// one is named, and its address space is capped at `megabytes` unless 0.
pid_t StartProgram(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& errors = "", rlim_t megabytes = 0) {
    const pid_t pid = fork();
    if (pid != 0) {
        return pid;
    }
    const rlimit cap{megabytes << 20, megabytes << 20};
    if (megabytes && ::setrlimit(RLIMIT_AS, &cap) != 0) {
        _exit(127);
    }
    if (!errors.empty()) {
        const int file = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (file < 0 || ::dup2(file, 2) < 0) {
            _exit(127);
        }
    }
    for (const std::string& e : env) {
        putenv(const_cast<char*>(e.c_str()));
    }
    std::vector<char*> argv{const_cast<char*>(BREVOLTA_PROGRAM)};
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    execv(BREVOLTA_PROGRAM, argv.data());
    _exit(127);
}

// Starts the program, asks it to end once it listens (or ends it with `end`), and waits for it.
Outcome RunAndEnd(
    const std::vector<std::string>& args, const std::vector<std::string>& env,
    const std::function<void(pid_t)>& end = [](pid_t pid) { kill(pid, SIGTERM); }) {
    const pid_t pid = StartProgram(args, env);
    int status = 0;
    for (int i = 0; i < 3000; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return {WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
        }
        if (CatchesSigterm(pid)) {
            // Give the program a moment to reach its message loop, as a person would.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            end(pid);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    waitpid(pid, &status, 0);
    return {WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(Startup, ExitCodeIsZeroWithAndWithoutArguments) {
    TempDir config;
    const std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen",
                                          "XDG_CONFIG_HOME=" + config.Path()};
    // Qt would take "-platform xcb" and fail without a display, if it were given the arguments.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{},
          {"-platform", "xcb", "-reverse", "-style", "nonexistent"},
          {"--help", "file.txt"}}) {
        const Outcome outcome = RunAndEnd(args, env);
        EXPECT_TRUE(outcome.exited);
        EXPECT_EQ(outcome.code, 0);
    }
}

// What a later launch came to.
struct LaterLaunch {
    bool exited = false;
    int code = -1;
    bool endedByItself = false;  // before its window was painted and its count flushed
    std::string errors;          // its standard error
    std::string hive;            // the hive it left
};

// A later launch (the count at 5) with `args`, under an address space of `megabytes` unless 0:
// once its window is painted and its count is on the disk (counted, and no copy kept) it is
// asked to end. A launch that neither ends nor gets there within 10 seconds, or does not end
// within 10 seconds of the request, is killed and counts as hung (not exited).
LaterLaunch LaunchUntilPainted(const TempDir& config, const std::vector<std::string>& args,
                               rlim_t megabytes = 0) {
    const std::string folder = config / "brevolta-registry";
    const std::string hive = folder + "/HKEY_LOCAL_MACHINE.reg";
    const std::string errors = config / "errors";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    WriteBytes(hive,
               "Windows Registry Editor Version 5.00\r\n\r\n"
               "[HKEY_LOCAL_MACHINE\\Software\\Velkor\\Applications]\r\n"
               "\"Oxa Brevolta v1.0\"=dword:00000005\r\n");
    const pid_t pid = StartProgram(
        args, {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + config.Path()}, errors, megabytes);
    LaterLaunch launch;
    auto waitUpTo = [&](std::chrono::seconds limit, const std::function<bool()>& enough) {
        const auto end = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                launch.exited = WIFEXITED(status);
                launch.code = launch.exited ? WEXITSTATUS(status) : -1;
                return true;
            }
            if (enough()) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return true;
    };
    const bool ended = waitUpTo(std::chrono::seconds(10), [&] {
        return ReadBytes(hive).find("dword:00000006") != std::string::npos &&
               !std::filesystem::exists(hive + ".kept");
    });
    launch.endedByItself = ended;
    if (!ended) {
        kill(pid, SIGTERM);
        waitUpTo(std::chrono::seconds(10), [] { return false; });
    }
    launch.errors = ReadBytes(errors);
    launch.hive = ReadBytes(hive);
    return launch;
}

// Under a capped address space the program either runs, its count counted and on the disk, or
// ends by itself with 0 and a line that says why, its count untouched; it never crashes, hangs
// or leaves a kept copy behind.
TEST(Startup, ATightAddressSpaceRunsOrEndsWithAWord) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not run under a capped address space";
#endif
    TempDir config;
    int ran = 0;
    for (rlim_t megabytes = 150; megabytes <= 600; megabytes += 10) {
        SCOPED_TRACE(std::to_string(megabytes) + " MB");
        const LaterLaunch launch = LaunchUntilPainted(config, {}, megabytes);
        ASSERT_TRUE(launch.exited) << "killed: it hung or crashed\n" << launch.errors;
        EXPECT_EQ(launch.code, 0) << launch.errors;
        EXPECT_FALSE(
            std::filesystem::exists(config / "brevolta-registry/HKEY_LOCAL_MACHINE.reg.kept"));
        if (launch.endedByItself) {
            EXPECT_NE(launch.errors.find("Oxa Brevolta: not enough memory to start (address "
                                         "space limited to " +
                                         std::to_string(megabytes) + " MB)\n"),
                      std::string::npos)
                << launch.errors;
            EXPECT_NE(launch.hive.find("dword:00000005"), std::string::npos);
        } else {
            ++ran;
            EXPECT_NE(launch.hive.find("dword:00000006"), std::string::npos);
        }
    }
    // The top of the range leaves the program room to run.
    EXPECT_GT(ran, 0);
}

TEST(Startup, NoDisplayStillEndsWithZero) {
    TempDir config;
    const Outcome outcome =
        RunAndEnd({}, {"QT_QPA_PLATFORM=xcb", "DISPLAY=:987", "XDG_CONFIG_HOME=" + config.Path()});
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.code, 0);
}

// Qt ends the process with 1 when it loses its display; the program still ends with 0, with
// its welcome box open (first launch) and in its message loop (later ones).
TEST(Startup, LosingTheDisplayStillEndsWithZero) {
    TempDir config;
    for (const char* launch : {"first launch", "later launch"}) {
        SCOPED_TRACE(launch);
        VirtualDisplay display;
        if (display.Name().empty()) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        const Outcome outcome = RunAndEnd({},
                                          {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display.Name(),
                                           "XDG_CONFIG_HOME=" + config.Path()},
                                          [&](pid_t) { display.Stop(); });
        EXPECT_TRUE(outcome.exited);
        EXPECT_EQ(outcome.code, 0);
    }
}

// Ending the first launch while its welcome box is open leaves the count at 0; the next
// launch does not greet and counts 1.
TEST(Startup, FirstLaunchEndedDuringTheWelcome) {
    TempDir config;
    const std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen",
                                          "XDG_CONFIG_HOME=" + config.Path()};
    setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    auto stored = [] {
        TRegistry registry;
        registry.SetRootKey(HKEY_LOCAL_MACHINE);
        EXPECT_TRUE(registry.OpenKey("Software\\Velkor\\Applications", false));
        return registry.ReadInteger("Oxa Brevolta v1.0");
    };
    for (const int expected : {0, 1, 2}) {
        const Outcome outcome = RunAndEnd({}, env);
        EXPECT_TRUE(outcome.exited);
        EXPECT_EQ(outcome.code, 0);
        EXPECT_EQ(stored(), expected);
    }
    unsetenv("XDG_CONFIG_HOME");
}

// The layout is in pixels at 96 dpi; a screen at 144 dpi gets everything half as large again.
TEST(Startup, TheWindowScalesWithTheScreen) {
    TempDir dir;
    const std::string command =
        "QT_QPA_PLATFORM=offscreen QT_FONT_DPI=144 XDG_CONFIG_HOME=" + dir.Path() + " " +
        RENDER_TOOL + " " + (dir / "main.png") + " " + (dir / "browser.png") + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(QImage(QString::fromStdString(dir / "main.png")).size(), QSize(765, 488));
}

// Qt's Russian texts are a package of their own: without them the windows come up in English.
TEST(Startup, WorksWithoutQtsTranslation) {
    TempDir dir;
    // Qt reads qt.conf beside the program: the same Qt, with no translations to be found.
    std::filesystem::copy_file(RENDER_TOOL, dir / "render_window");
    std::ofstream(dir / "qt.conf") << "[Paths]\nPrefix=/usr\nPlugins="
                                   << QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString()
                                   << "\nTranslations=" << (dir / "none") << "\n";
    const std::string command = "QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=" + dir.Path() + " " +
                                (dir / "render_window") + " " + (dir / "main.png") + " " +
                                (dir / "browser.png") + " " + (dir / "welcome.png") + " " +
                                (dir / "open.png") + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const char* picture : {"main.png", "browser.png", "welcome.png", "open.png"}) {
        EXPECT_FALSE(QImage(QString::fromStdString(dir / picture)).isNull()) << picture;
    }
}

// The launch counter is the only state the program keeps: the file dialog, which Qt would
// have remember its history in the user's QtProject.conf, leaves nothing behind either.
TEST(Startup, KeepsNoStateButTheLaunchCounter) {
    TempDir home, pictures;
    const std::string config = home / ".config";
    const std::string command =
        "QT_QPA_PLATFORM=offscreen HOME=" + home.Path() + " XDG_CONFIG_HOME=" + config + " " +
        RENDER_TOOL + " " + (pictures / "main.png") + " " + (pictures / "browser.png") + " " +
        (pictures / "welcome.png") + " " + (pictures / "open.png") + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The open dialog was there to write its history.
    ASSERT_FALSE(QImage(QString::fromStdString(pictures / "open.png")).isNull());
    std::set<std::string> kept;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(config)) {
        if (!entry.is_directory()) {
            kept.insert(std::filesystem::relative(entry.path(), config).string());
        }
    }
    // The hive and the lock file beside it.
    EXPECT_EQ(kept, (std::set<std::string>{"brevolta-registry/HKEY_LOCAL_MACHINE.reg",
                                           "brevolta-registry/HKEY_LOCAL_MACHINE.reg.lock"}));
}

// A form whose construction fails with what `fail` raises.
std::function<void()> fail;

class Broken : public TForm {
  public:
    explicit Broken(TComponent* owner) : TForm(owner) { fail(); }
};

// A failed construction resets the reference and reaches the entry's catch, which takes only
// the class library's failures: running out of memory is one of them.
TEST(Startup, FailedConstructionResetsTheReference) {
    const struct {
        const char* why;
        std::function<void()> fail;
        const char* message;
    } rows[] = {
        {"the class library's failure", [] { throw EInvalidOperation("broken"); }, "broken"},
        {"out of memory", [] { throw std::bad_alloc(); }, "Out of memory"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        fail = row.fail;
        TApplication app(kBrevolta);
        Broken* form = reinterpret_cast<Broken*>(0x1);
        std::string caught = "(nothing caught)";
        try {
            Application->CreateForm(form);
        } catch (const Exception& failure) {
            caught = failure.Message().Bytes();
        }
        EXPECT_EQ(caught, row.message);
        EXPECT_EQ(form, nullptr);
        EXPECT_EQ(Application->MainForm(), nullptr);
    }
}

// Qt gets none of the program's arguments: a platform or a style that Qt lacks would stop it or
// have it complain, and the program runs as it does without them.
TEST(Startup, QtSeesNoArguments) {
    TempDir config;
    const LaterLaunch launch = LaunchUntilPainted(
        config, {"-platform", "no-such-platform", "-style", "no-such-style", "-reverse"});
    ASSERT_TRUE(launch.exited) << launch.errors;
    EXPECT_EQ(launch.code, 0);
    EXPECT_FALSE(launch.endedByItself) << launch.errors;
    EXPECT_EQ(launch.errors.find("no-such"), std::string::npos) << launch.errors;
}

}  // namespace
