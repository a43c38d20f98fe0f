// The real program as a process: arguments change nothing and it ends with 0.
#include <gtest/gtest.h>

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

// Starts the program, asks it to end once it listens (or ends it with `end`), and waits for it.
Outcome RunAndEnd(
    const std::vector<std::string>& args, const std::vector<std::string>& env,
    const std::function<void(pid_t)>& end = [](pid_t pid) { kill(pid, SIGTERM); }) {
    const pid_t pid = fork();
    if (pid == 0) {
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

TEST(Startup, QtSeesNoArguments) {
    TApplication app(kBrevolta);
    EXPECT_EQ(QCoreApplication::arguments().size(), 1);
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
}

}  // namespace
