// What the real program asks of the window manager for its main window: the title bar and the
// close box, no minimise or maximise box, as the X server holds it, under a window manager of
// the desktop (openbox) where one is installed.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Environment.h"
#include "Registry.h"
#include "TestFiles.h"
#include "VirtualDisplay.h"

namespace {

// The output of a shell command.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            out.append(buffer, got);
        }
        pclose(pipe);
    }
    return out;
}

// The 32-bit values of a window's property as xprop prints them, "= 0x3, 0x26, ...".
std::vector<unsigned long> Values(const std::string& printed) {
    std::vector<unsigned long> values;
    const std::size_t equals = printed.find('=');
    if (equals == std::string::npos) {
        return values;
    }
    std::stringstream in(printed.substr(equals + 1));
    for (std::string item; std::getline(in, item, ',');) {
        values.push_back(std::stoul(item, nullptr, 0));
    }
    return values;
}

// The bits of _MOTIF_WM_HINTS: which fields count, the functions and the decorations.
constexpr unsigned long kFunctionsCount = 1, kDecorationsCount = 2;
constexpr unsigned long kFunctionMinimize = 0x08, kFunctionMaximize = 0x10, kFunctionClose = 0x20;
constexpr unsigned long kDecorationTitle = 0x08, kDecorationMinimize = 0x20,
                        kDecorationMaximize = 0x40;

TEST(WindowFrame, MainWindowAsksForTheTitleBarAndTheCloseBoxAlone) {
    if (access("/usr/bin/xprop", X_OK) != 0 || access("/usr/bin/xdotool", X_OK) != 0) {
        GTEST_SKIP() << "xprop or xdotool is missing: bash scripts/deps.sh installs them";
    }
    VirtualDisplay display;
    if (display.Name().empty()) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    WindowManager manager(display.Name());
    // A later launch, so the main window shows without the welcome box before it.
    TempDir config;
    const EnvOverride configHome("XDG_CONFIG_HOME", config.Path());
    {
        TRegistry registry;
        registry.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(registry.OpenKey("Software\\Velkor\\Applications", true));
        registry.WriteInteger("Oxa Brevolta v1.0", 1);
    }
    const pid_t program = fork();
    if (program == 0) {
        setenv("DISPLAY", display.Name().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        execl(BREVOLTA_PROGRAM, BREVOLTA_PROGRAM, static_cast<char*>(nullptr));
        _exit(127);
    }
    const std::string x = "DISPLAY=" + display.Name() + " ";
    std::string window;
    for (int i = 0; i < 300 && window.empty(); ++i) {
        window =
            Output(x + "xdotool search --onlyvisible --name '^Oxa Brevolta v1[.]0$' 2>/dev/null");
        window = window.substr(0, window.find('\n'));
        if (window.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    const std::string hints = Output(x + "xprop -id " + window + " _MOTIF_WM_HINTS");
    const std::string actions = Output(x + "xprop -id " + window + " _NET_WM_ALLOWED_ACTIONS");
    kill(program, SIGTERM);
    int status = 0;
    waitpid(program, &status, 0);
    ASSERT_FALSE(window.empty()) << "the main window did not show";

    const std::vector<unsigned long> motif = Values(hints);
    ASSERT_GE(motif.size(), 3u) << hints;
    EXPECT_EQ(motif[0] & (kFunctionsCount | kDecorationsCount), kFunctionsCount | kDecorationsCount)
        << hints;
    EXPECT_EQ(motif[1] & (kFunctionMinimize | kFunctionMaximize | kFunctionClose), kFunctionClose)
        << hints;
    EXPECT_EQ(motif[2] & (kDecorationTitle | kDecorationMinimize | kDecorationMaximize),
              kDecorationTitle)
        << hints;
    if (manager.Running()) {
        // What the window manager then offers: closing, and no maximising or resizing. Openbox
        // offers minimising to every normal window, whatever the window asks.
        EXPECT_NE(actions.find("_NET_WM_ACTION_CLOSE"), std::string::npos) << actions;
        EXPECT_EQ(actions.find("_NET_WM_ACTION_MAXIMIZE"), std::string::npos) << actions;
        EXPECT_EQ(actions.find("_NET_WM_ACTION_RESIZE"), std::string::npos) << actions;
    }
}

}  // namespace
