// The program opens no network connection: a whole letter batch, start-up included, runs under
// strace and no socket of an Internet family appears. Local (Unix) sockets are Qt's own.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestFiles.h"

namespace {

TEST(Network, ALetterBatchOpensNoInternetSocket) {
    ASSERT_EQ(std::system("command -v strace >/dev/null"), 0)
        << "strace is missing: bash scripts/deps.sh installs it";
    TempDir work;
    const std::string out = work / "letters";
    const std::string trace = work / "trace";
    ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // LeakSanitizer cannot work under a tracer; the sanitizer pass checks leaks elsewhere.
        const std::string config = "XDG_CONFIG_HOME=" + work.Path();
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string sanitizer =
            std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0";
        putenv(const_cast<char*>(config.c_str()));
        putenv(const_cast<char*>(sanitizer.c_str()));
        putenv(const_cast<char*>("QT_QPA_PLATFORM=offscreen"));
        execlp("strace", "strace", "-f", "-e", "trace=network", "-o", trace.c_str(),
               BREVOLTA_HEADLESS_BATCH, out.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(Exists(out + "/MailMsg_2.msg"));

    std::ifstream log(trace);
    std::vector<std::string> internet;
    bool exited = false;
    for (std::string line; std::getline(log, line);) {
        if (line.find("AF_INET") != std::string::npos ||
            line.find("PF_INET") != std::string::npos) {
            internet.push_back(line);
        }
        exited = exited || line.find("+++ exited with 0 +++") != std::string::npos;
    }
    EXPECT_TRUE(exited) << "the trace does not cover the whole run";
    EXPECT_EQ(internet, std::vector<std::string>{});
}

}  // namespace
