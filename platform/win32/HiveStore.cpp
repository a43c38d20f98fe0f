#include "HiveStore.h"

#include "PosixFile.h"
#include "ProgramIdentity.h"
#include "SysError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <utility>

namespace reghive {

namespace {

HiveFailure SystemFailure(const std::string& what, int error = errno) {
    return {error, what + ": " + cp1251::ToUtf8(SysErrorMessage(error).View())};
}

// Makes the folders of `path` that are missing, private to their owner.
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

// Puts `text` in place of the hive file `name` so that a reader, or the disk after a crash,
// holds either the old file or the new one. Runs under the hive's lock, which is what lets it
// clear what killed writers left behind.
HiveStatus Replace(int dir, const std::string& folder, const std::string& name,
                   std::string_view text, mode_t mode) {
    posixfile::RemoveLeftovers(dir, name);

    // The new file is flushed before it takes the name, which is what keeps a crash from
    // leaving half a hive. The folder is not flushed after the rename: that would only make
    // the new hive outlive a crash in the next seconds, at the cost of a second wait for the
    // disk before the window shows; after such a crash the old hive is back, whole.
    posixfile::ReplaceOptions options;
    options.mode = mode;
    const auto replaced = posixfile::ReplaceWhole(dir, name, text, options);
    const std::string shown = folder + "/" + name;
    switch (replaced.step) {
        case posixfile::ReplaceStep::kDone:
            return {};
        case posixfile::ReplaceStep::kPrepare:
            return SystemFailure("cannot create the new file for " + shown, replaced.error);
        case posixfile::ReplaceStep::kWrite:
            return SystemFailure("cannot write the new file for " + shown, replaced.error);
        case posixfile::ReplaceStep::kCommit:
            return SystemFailure("cannot replace " + shown, replaced.error);
    }
    return SystemFailure("cannot replace " + shown, replaced.error);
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
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    posixfile::FileHandle fd(::openat(dir, name.c_str(), flags | O_NOFOLLOW));
    if (fd.Error() == ELOOP) {
        // A link of the user's own is followed; one that someone else put there is not.
        struct stat link;
        if (::fstatat(dir, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) {
            return SystemFailure("cannot look at " + shown);
        }
        if (link.st_uid != ::geteuid()) {
            return HiveFailure{EACCES, shown + " is a link of another user's"};
        }
        fd = posixfile::FileHandle(::openat(dir, name.c_str(), flags));
    }
    if (!fd.IsOpen()) {
        if (fd.Error() == ENOENT) {
            return LoadedHive{};
        }
        return SystemFailure("cannot open " + shown, fd.Error());
    }
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0) {
        return SystemFailure("cannot look at " + shown);
    }
    if (!S_ISREG(st.st_mode)) {
        return HiveFailure{EINVAL, shown + " is not a regular file"};
    }
    // Another user's values are not the user's to read as their own, nor to copy into a
    // hive of theirs at the next write.
    if (st.st_uid != ::geteuid()) {
        return HiveFailure{EACCES, shown + " belongs to another user"};
    }
    // The size decides before a byte is read; a file that grows meanwhile is cut off at the
    // limit all the same.
    std::string text;
    if (const int error = posixfile::ReadAll(fd.Get(), kMaxHiveSize, text); error == EFBIG) {
        return HiveFailure{EFBIG,
                           shown + " is larger than " + std::to_string(kMaxHiveSize) + " bytes"};
    } else if (error != 0) {
        return SystemFailure("cannot read " + shown, error);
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
    const int error =
        posixfile::LockExclusively(fd, std::chrono::milliseconds(kLockWaitMilliseconds));
    if (error == EWOULDBLOCK) {
        return HiveFailure{EWOULDBLOCK, shown + " stays locked by another process"};
    }
    if (error != 0) {
        return SystemFailure("cannot lock " + shown, error);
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
    const std::string_view folder = RunningProgram().storeFolder;
    if (folder.empty()) {
        return HiveFailure{ENOENT, "the program has not named its store folder"};
    }
    return base + "/" + std::string(folder);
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
    posixfile::FileHandle dir(::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Error() == ENOENT) {
        if (const auto made = MakeFolders(*folder); !made) {
            return made.Failure();
        }
        dir = posixfile::FileHandle(::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    if (!dir.IsOpen()) {
        return SystemFailure("cannot open folder " + *folder, dir.Error());
    }
    const std::string name = std::string(root) + ".reg";
    const std::string shown = *folder + "/" + name;

    const posixfile::FileHandle lock(::openat(dir.Get(), (name + ".lock").c_str(),
                                              O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY,
                                              0600));
    if (!lock.IsOpen()) {
        return SystemFailure("cannot open the lock file of " + shown, lock.Error());
    }
    if (const auto locked = Lock(lock.Get(), shown); !locked) {
        return locked.Failure();
    }

    auto loaded = Load(dir.Get(), name, shown, root);
    if (!loaded) {
        return loaded.Failure();
    }
    if (loaded->exists && posixfile::IsReadOnly(loaded->mode)) {
        return HiveFailure{EACCES, shown + " is read-only"};
    }
    if (::faccessat(dir.Get(), ".", W_OK, AT_EACCESS) != 0) {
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
    // A hive written past the limit could not be read again: the change is refused instead.
    if (static_cast<long long>(text->size()) > kMaxHiveSize) {
        return HiveFailure{
            EFBIG, shown + " would grow larger than " + std::to_string(kMaxHiveSize) + " bytes"};
    }
    return Replace(dir.Get(), *folder, name, *text, loaded->mode);
}

}  // namespace reghive
