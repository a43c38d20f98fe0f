// An X server of its own on a display it picks, for tests that need the window system itself;
// none when Xvfb is not installed.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

class VirtualDisplay {
  public:
    VirtualDisplay() {
        int number[2];
        if (access("/usr/bin/Xvfb", X_OK) != 0 || pipe(number) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(number[0]);
            const std::string fd = std::to_string(number[1]);
            // Without -noreset the server resets when its last client leaves, and a client
            // that comes meanwhile finds no server.
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp",
                  "-screen", "0", "1024x768x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(number[1]);
        char buffer[16] = {};
        ssize_t got;
        // A signal to the test process (a child that ended) must not lose the number.
        do {
            got = read(number[0], buffer, sizeof buffer - 1);
        } while (got < 0 && errno == EINTR);
        close(number[0]);
        if (got > 0) {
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
