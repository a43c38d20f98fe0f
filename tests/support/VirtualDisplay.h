// An X server of its own on a display it picks, for tests that need the window system itself;
// none when Xvfb is not installed.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

class VirtualDisplay {
  public:
    // `screen` is Xvfb's screen 0, WIDTHxHEIGHTxDEPTH; `dpi`, where not 0, its resolution.
    explicit VirtualDisplay(const char* screen = "1024x768x24", int dpi = 0) {
        int number[2];
        if (access("/usr/bin/Xvfb", X_OK) != 0 || pipe(number) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(number[0]);
            const std::string fd = std::to_string(number[1]);
            const std::string resolution = std::to_string(dpi);
            // Without -noreset the server resets when its last client leaves, and a client
            // that comes meanwhile finds no server.
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp",
                  "-screen", "0", screen, dpi ? "-dpi" : nullptr, resolution.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(number[1]);
        char buffer[16] = {};
        std::size_t have = 0;
        // The server writes the number and its line end apart, and ends when it cannot write
        // the second: read up to the line end. A signal to the test process (a child that
        // ended) must not lose the number.
        while (have < sizeof buffer - 1 && !std::memchr(buffer, '\n', have)) {
            const ssize_t got = read(number[0], buffer + have, sizeof buffer - 1 - have);
            if (got > 0) {
                have += static_cast<std::size_t>(got);
            } else if (got == 0 || errno != EINTR) {
                break;
            }
        }
        close(number[0]);
        if (std::memchr(buffer, '\n', have)) {
            name_ = ":" + std::string(buffer, std::strcspn(buffer, "\n"));
        }
    }
    ~VirtualDisplay() { Stop(); }

    // Empty when no server runs.
    const std::string& Name() const { return name_; }
    // The display goes away, as when the X server dies.
    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            // A killed server leaves its socket and lock behind. They are taken away only
            // while the lock still names this server: once another server has taken the
            // number, they are that server's.
            if (!name_.empty()) {
                const std::string number = name_.substr(1);
                const std::string lock = "/tmp/.X" + number + "-lock";
                char held[32] = {};
                const int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
                const bool ours = fd >= 0 && read(fd, held, sizeof held - 1) > 0 &&
                                  std::atol(held) == static_cast<long>(pid_);
                if (fd >= 0) {
                    close(fd);
                }
                if (ours) {
                    unlink(("/tmp/.X11-unix/X" + number).c_str());
                    unlink(lock.c_str());
                }
            }
            pid_ = -1;
        }
    }

  private:
    pid_t pid_ = -1;
    std::string name_;
};

// The small window manager of the tests (openbox) on a display, managing windows as on a
// desktop: focus, activation and the frame it draws. None where openbox is not installed or
// did not come up within ten seconds.
class WindowManager {
  public:
    explicit WindowManager(const std::string& display) {
        char folder[] = "/tmp/brevolta-wm-XXXXXX";
        if (display.empty() || access("/usr/bin/openbox", X_OK) != 0 || !mkdtemp(folder)) {
            return;
        }
        folder_ = folder;
        const std::string ready = folder_ + "/ready";
        pid_ = fork();
        if (pid_ == 0) {
            setenv("DISPLAY", display.c_str(), 1);
            // Its own configuration folder, so a person's settings change nothing here.
            setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
            const std::string startup = "touch " + ready;
            execl("/usr/bin/openbox", "openbox", "--sm-disable", "--startup", startup.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        // Openbox runs the start-up command once it manages the screen.
        struct stat info {};
        for (int i = 0; i < 1000 && pid_ > 0; ++i) {
            if (::stat(ready.c_str(), &info) == 0) {
                running_ = true;
                break;
            }
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~WindowManager() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool Running() const { return running_; }

  private:
    pid_t pid_ = -1;
    bool running_ = false;
    std::string folder_;
};
