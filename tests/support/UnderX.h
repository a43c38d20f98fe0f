// The calling test run again under an X server of its own, for what the offscreen platform lacks.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "VirtualDisplay.h"

// Runs the calling test again in a process of its own on an X server of its own, for what the
// offscreen platform lacks (drag and drop, a window manager's focus).
// - That process has `marker` set in its environment, so the test knows where it runs.
// - With `managed`, the tests' window manager manages the display.
// - A server that another one started at the same moment left without connections is replaced.
// - The calling test fails where that run fails, and is skipped where no server can be had.
inline void RunThisTestUnderX(const char* marker, const std::string& log, bool managed = false) {
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (int attempt = 0; attempt < 5; ++attempt) {
        VirtualDisplay display;
        if (display.Name().empty()) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        std::optional<WindowManager> manager;
        if (managed && !manager.emplace(display.Name()).Running()) {
            GTEST_SKIP() << "openbox is not installed";
        }
        const std::string command = std::string(marker) +
                                    "=1 QT_QPA_PLATFORM=xcb DISPLAY=" + display.Name() + " " +
                                    self + " --gtest_filter=" + name + " >" + log + " 2>&1";
        const int status = std::system(command.c_str());
        std::stringstream out;
        out << std::ifstream(log).rdbuf();
        if (out.str().find("could not connect to display") != std::string::npos) {
            continue;
        }
        EXPECT_EQ(status, 0) << out.str();
        EXPECT_NE(out.str().find("[  PASSED  ] 1 test."), std::string::npos) << out.str();
        return;
    }
    FAIL() << "no X server took connections";
}
