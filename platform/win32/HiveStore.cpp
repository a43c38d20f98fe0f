#include "HiveStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

namespace reghive {

namespace {

HiveFailure SystemFailure(const std::string& what, int error = errno) {
    return {error, what + ": " + std::error_code(error, std::generic_category()).message()};
}

// ---------------------------------------------------------------------------------------------
// File primitives: the plain POSIX work of the store (a descriptor that closes itself, making the
// folders, writing a whole text, replacing a file whole). Kept together and apart from the
// store's rules so that they can move to a shared file kit as one piece.

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }

    int get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

HiveStatus MakeFolders(const std::string& path) {
    for (std::size_t pos = 1;; ++pos) {
        pos = path.find('/', pos);
        const std::string part = path.substr(0, pos);
        if (!part.ends_with('/') && ::mkdir(part.c_str(), 0700) != 0) {
            if (errno != EEXIST) {
                return SystemFailure("cannot create folder " + part);
            }
            struct stat st;
            if (::stat(part.c_str(), &st) != 0) {
                return SystemFailure("cannot look at " + part);
            }
            if (!S_ISDIR(st.st_mode)) {
                return HiveFailure{ENOTDIR, part + " is not a folder"};
            }
        }
        if (pos == std::string::npos) {
            return {};
        }
    }
}

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Puts `text` in place of the hive file `name` so that a reader, or the disk after a crash,
// holds either the old file or the new one. Runs under the hive's lock, which is why the
// temporary file can have a fixed name: one left by a writer that died is simply replaced.
HiveStatus Replace(int dir, const std::string& folder, const std::string& name,
                   std::string_view text, mode_t mode) {
    const std::string temporary = name + ".tmp";
    const std::string shown = folder + "/" + temporary;
    if (::unlinkat(dir, temporary.c_str(), 0) != 0 && errno != ENOENT) {
        return SystemFailure("cannot remove " + shown);
    }
    Fd out(::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                    0600));
    if (out.get() < 0) {
        return SystemFailure("cannot create " + shown);
    }
    const auto discard = [&](const std::string& what) {
        const HiveFailure failure = SystemFailure(what + " " + shown);
        ::unlinkat(dir, temporary.c_str(), 0);
        return failure;
    };
    if (!WriteAll(out.get(), text)) {
        return discard("cannot write");
    }
    if (::fchmod(out.get(), mode) != 0) {
        return discard("cannot set the permissions of");
    }
    if (::fsync(out.get()) != 0) {
        return discard("cannot flush");
    }
    if (::close(out.Release()) != 0) {
        return discard("cannot close");
    }
    if (::renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) {
        return discard("cannot rename");
    }
    if (::fsync(dir) != 0) {
        return SystemFailure("cannot flush folder " + folder);
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// The store

struct LoadedHive {
    Hive hive;
    bool exists = false;
    mode_t mode = 0600;
};

// Reads and parses the hive file `name` in folder `dir`; `shown` names it in failures.
HiveResult<LoadedHive> Load(int dir, const std::string& name, const std::string& shown,
                            std::string_view root) {
    // Non-blocking, so that a FIFO in the hive's place cannot hang the caller.
    Fd fd(::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.get() < 0) {
        if (errno == ENOENT) {
            return LoadedHive{};
        }
        return SystemFailure("cannot open " + shown);
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) {
        return SystemFailure("cannot look at " + shown);
    }
    if (!S_ISREG(st.st_mode)) {
        return HiveFailure{EINVAL, shown + " is not a regular file"};
    }
    const HiveFailure tooLarge{
        EFBIG, shown + " is larger than " + std::to_string(kMaxHiveSize) + " bytes"};
    if (st.st_size > kMaxHiveSize) {
        return tooLarge;
    }
    std::string text;
    char buffer[65536];
    while (true) {
        // The file may grow while it is read: never take more than the limit and one buffer.
        if (text.size() > static_cast<std::size_t>(kMaxHiveSize)) {
            return tooLarge;
        }
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return SystemFailure("cannot read " + shown);
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    auto hive = ParseHive(text, root);
    if (!hive) {
        return HiveFailure{hive.Failure().error, shown + ", " + hive.Failure().reason};
    }
    return LoadedHive{std::move(*hive), true, static_cast<mode_t>(st.st_mode & 0777)};
}

// Takes the exclusive lock on `fd`, waiting a while for another process that holds it: a
// change is short, so a lock held for longer belongs to a process that hangs or to a person
// (flock in a shell), and waiting on would keep the program from starting.
HiveStatus Lock(int fd, const std::string& shown) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kLockWaitMilliseconds);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            return SystemFailure("cannot lock " + shown);
        }
        if (Clock::now() >= deadline) {
            return HiveFailure{EWOULDBLOCK, shown + " stays locked by another process"};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

}  // namespace

HiveResult<std::string> HiveFolder() {
    std::string base;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') {
            return HiveFailure{ENOENT, "neither XDG_CONFIG_HOME nor HOME is an absolute path"};
        }
        base = std::string(home) + "/.config";
    }
    while (base.ends_with('/')) {
        base.pop_back();
    }
    return base + "/brevolta-registry";
}

HiveResult<Hive> ReadHive(std::string_view root) {
    const auto folder = HiveFolder();
    if (!folder) {
        return folder.Failure();
    }
    const std::string path = *folder + "/" + std::string(root) + ".reg";
    auto loaded = Load(AT_FDCWD, path, path, root);
    if (!loaded) {
        return loaded.Failure();
    }
    return std::move(loaded->hive);
}

HiveStatus UpdateHive(std::string_view root, const HiveEdit& edit) {
    const auto folder = HiveFolder();
    if (!folder) {
        return folder.Failure();
    }
    Fd dir(::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0 && errno == ENOENT) {
        if (const auto made = MakeFolders(*folder); !made) {
            return made.Failure();
        }
        dir = Fd(::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (dir.get() < 0) {
        return SystemFailure("cannot open folder " + *folder);
    }
    const std::string name = std::string(root) + ".reg";
    const std::string shown = *folder + "/" + name;

    Fd lock(::openat(dir.get(), (name + ".lock").c_str(),
                     O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
    if (lock.get() < 0) {
        return SystemFailure("cannot open the lock file of " + shown);
    }
    if (const auto locked = Lock(lock.get(), shown); !locked) {
        return locked.Failure();
    }

    auto loaded = Load(dir.get(), name, shown, root);
    if (!loaded) {
        return loaded.Failure();
    }
    if (loaded->exists && (loaded->mode & 0222) == 0) {
        return HiveFailure{EACCES, shown + " is read-only"};
    }
    if (::faccessat(dir.get(), ".", W_OK, AT_EACCESS) != 0) {
        return SystemFailure("cannot write in " + *folder);
    }
    const auto changed = edit(loaded->hive);
    if (!changed) {
        return changed.Failure();
    }
    if (!*changed) {
        return {};
    }
    const auto text = WriteHive(loaded->hive, root);
    if (!text) {
        return text.Failure();
    }
    return Replace(dir.get(), *folder, name, *text, loaded->mode);
}

}  // namespace reghive
