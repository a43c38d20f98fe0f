#include "HiveStore.h"

#include "PosixFile.h"
#include "ProgramIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <utility>

namespace reghive {

namespace {

// What the system refused while the store did `kind`, with the system's errno.
HiveFailure SystemFailure(HiveFault kind, int error = errno) {
    return {kind, error};
}

// Makes the folders of `path` that are missing, private to their owner.
HiveStatus MakeFolders(const std::string& path) {
    for (std::size_t pos = 1;; ++pos) {
        pos = path.find('/', pos);
        const std::string part = path.substr(0, pos);
        if (!part.ends_with('/') && ::mkdir(part.c_str(), 0700) != 0) {
            if (errno != EEXIST) {
                return SystemFailure(HiveFault::kCannotMakeFolder);
            }
            struct stat st;
            if (::stat(part.c_str(), &st) != 0) {
                return SystemFailure(HiveFault::kCannotMakeFolder);
            }
            if (!S_ISDIR(st.st_mode)) {
                return HiveFailure{HiveFault::kNotAFolder, ENOTDIR};
            }
        }
        if (pos == std::string::npos) {
            return {};
        }
    }
}

// Puts `text` in place of the hive file `name` so that a reader, or the disk after a crash,
// holds either the old file or the new one. Runs under the hive's lock, which is what lets it
// clear what killed writers left behind.
HiveStatus Replace(int dir, const std::string& name, std::string_view text, mode_t mode) {
    posixfile::RemoveLeftovers(dir, name);

    // The new file is flushed before it takes the name, which is what keeps a crash from
    // leaving half a hive. The folder is not flushed after the rename: that would only make
    // the new hive outlive a crash in the next seconds, at the cost of a second wait for the
    // disk before the window shows; after such a crash the old hive is back, whole.
    posixfile::ReplaceOptions options;
    options.mode = mode;
    const auto replaced = posixfile::ReplaceWhole(dir, name, text, options);
    if (replaced.step != posixfile::ReplaceStep::kDone) {
        return SystemFailure(HiveFault::kCannotReplace, replaced.error);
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

// Reads and parses the hive file `name` in folder `dir`.
HiveResult<LoadedHive> Load(int dir, const std::string& name, std::string_view root) {
    // Non-blocking, so that a FIFO in the hive's place cannot hang the caller.
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    posixfile::FileHandle fd(::openat(dir, name.c_str(), flags | O_NOFOLLOW));
    if (fd.Error() == ELOOP) {
        // A link of the user's own is followed; one that someone else put there is not.
        struct stat link;
        if (::fstatat(dir, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) {
            return SystemFailure(HiveFault::kCannotRead);
        }
        if (link.st_uid != ::geteuid()) {
            return HiveFailure{HiveFault::kForeignLink, EACCES};
        }
        fd = posixfile::FileHandle(::openat(dir, name.c_str(), flags));
    }
    if (!fd.IsOpen()) {
        if (fd.Error() == ENOENT) {
            return LoadedHive{};
        }
        return SystemFailure(HiveFault::kCannotRead, fd.Error());
    }
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0) {
        return SystemFailure(HiveFault::kCannotRead);
    }
    if (!S_ISREG(st.st_mode)) {
        return HiveFailure{HiveFault::kNotAFile, EINVAL};
    }
    // Another user's values are not the user's to read as their own, nor to copy into a
    // hive of theirs at the next write.
    if (st.st_uid != ::geteuid()) {
        return HiveFailure{HiveFault::kForeignFile, EACCES};
    }
    // The size decides before a byte is read; a file that grows meanwhile is cut off at the
    // limit all the same.
    std::string text;
    if (const int error = posixfile::ReadAll(fd.Get(), kMaxHiveSize, text); error == EFBIG) {
        return HiveFailure{HiveFault::kTooLarge, EFBIG};
    } else if (error != 0) {
        return SystemFailure(HiveFault::kCannotRead, error);
    }
    auto hive = ParseHive(text, root);
    if (!hive) {
        return hive.Failure();
    }
    return LoadedHive{std::move(*hive), true, static_cast<mode_t>(st.st_mode & 0777)};
}

// Takes the exclusive lock on `fd`, waiting a while for another process that holds it: a
// change is short, so a lock held for longer belongs to a process that hangs or to a person
// (flock in a shell), and waiting on would keep the program from starting.
HiveStatus Lock(int fd) {
    const int error =
        posixfile::LockExclusively(fd, std::chrono::milliseconds(kLockWaitMilliseconds));
    if (error == EWOULDBLOCK) {
        return HiveFailure{HiveFault::kLockedTooLong, EWOULDBLOCK};
    }
    if (error != 0) {
        return SystemFailure(HiveFault::kCannotLock, error);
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
            return HiveFailure{HiveFault::kNoConfigHome, ENOENT};
        }
        base = std::string(home) + "/.config";
    }
    while (base.ends_with('/')) {
        base.pop_back();
    }
    const std::string_view folder = RunningProgram().storeFolder;
    if (folder.empty()) {
        return HiveFailure{HiveFault::kNoStoreFolder, ENOENT};
    }
    return base + "/" + std::string(folder);
}

HiveResult<Hive> ReadHive(std::string_view root) {
    const auto folder = HiveFolder();
    if (!folder) {
        return folder.Failure();
    }
    const std::string path = *folder + "/" + std::string(root) + ".reg";
    auto loaded = Load(AT_FDCWD, path, root);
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
    posixfile::FileHandle dir(::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Error() == ENOENT) {
        if (const auto made = MakeFolders(*folder); !made) {
            return made.Failure();
        }
        dir = posixfile::FileHandle(::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (!dir.IsOpen()) {
        return SystemFailure(HiveFault::kCannotOpenFolder, dir.Error());
    }
    const std::string name = std::string(root) + ".reg";

    const posixfile::FileHandle lock(::openat(dir.Get(), (name + ".lock").c_str(),
                                              O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY,
                                              0600));
    if (!lock.IsOpen()) {
        return SystemFailure(HiveFault::kCannotLock, lock.Error());
    }
    if (const auto locked = Lock(lock.Get()); !locked) {
        return locked.Failure();
    }

    auto loaded = Load(dir.Get(), name, root);
    if (!loaded) {
        return loaded.Failure();
    }
    if (loaded->exists && posixfile::IsReadOnly(loaded->mode)) {
        return HiveFailure{HiveFault::kReadOnly, EACCES};
    }
    if (::faccessat(dir.Get(), ".", W_OK, AT_EACCESS) != 0) {
        return SystemFailure(HiveFault::kCannotWriteFolder);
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
    // A hive written past the limit could not be read again: the change is refused instead.
    if (static_cast<long long>(text->size()) > kMaxHiveSize) {
        return HiveFailure{HiveFault::kTooLarge, EFBIG};
    }
    return Replace(dir.Get(), name, *text, loaded->mode);
}

}  // namespace reghive
