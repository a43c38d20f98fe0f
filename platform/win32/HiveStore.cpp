#include "HiveStore.h"

#include "PosixFile.h"
#include "ProgramIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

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
        if (!part.ends_with('/') && ::mkdir(part.c_str(), 0700) == 0) {
            // Whatever the umask took, the store's folder is its owner's to use.
            if (const int error = posixfile::KeepOwnerBitsAt(AT_FDCWD, part.c_str(), S_IRWXU)) {
                return SystemFailure(HiveFault::kCannotMakeFolder, error);
            }
        } else if (!part.ends_with('/')) {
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
HiveStatus Replace(int dir, const std::string& name, std::string_view text, mode_t mode,
                   const std::string& keepAs) {
    posixfile::RemoveLeftovers(dir, name);

    // The new file is flushed before it takes the name, which is what keeps a crash from
    // leaving half a hive, unless the old one is kept aside for that (`keepAs`). The folder is
    // not flushed after the rename: that would only make the new hive outlive a crash in the
    // next seconds, at the cost of a second wait for the disk before the window shows; after
    // such a crash the old hive is back, whole.
    posixfile::ReplaceOptions options;
    options.mode = mode;
    options.keepAs = keepAs;
    const auto replaced = posixfile::ReplaceWhole(dir, name, text, options);
    if (replaced.step != posixfile::ReplaceStep::kDone) {
        return SystemFailure(HiveFault::kCannotReplace, replaced.error);
    }
    return {};
}

// The second name of the last flushed hive while a newer one may not have reached the disk.
std::string KeptName(const std::string& name) {
    return name + ".kept";
}

bool Exists(int folder, const std::string& name) {
    struct stat st;
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// ---------------------------------------------------------------------------------------------
// The store

// Where a hive's text lives: its name in the store's folder, or where the user's own links
// lead from there.
struct HivePlace {
    posixfile::FileHandle folder;
    std::string name;
};

// Follows the links of the user's own from `name` in `folder`, so that a person who keeps the
// hive elsewhere (in a synchronised folder, say) keeps it there. A link that another user made
// is not followed, wherever it stands: what it leads to is theirs to choose, not the user's.
HiveResult<HivePlace> Locate(int folder, std::string name) {
    HivePlace place{posixfile::FileHandle(::fcntl(folder, F_DUPFD_CLOEXEC, 0)), std::move(name)};
    for (int links = 0; place.folder.IsOpen(); ++links) {
        // The link is read through the descriptor it was looked at with, so what is followed is
        // what was judged, whatever takes its name meanwhile.
        const posixfile::FileHandle here(
            ::openat(place.folder.Get(), place.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        if (here.Error() == ENOENT) {
            return place;
        }
        if (!here.IsOpen() || ::fstat(here.Get(), &st) != 0) {
            return SystemFailure(HiveFault::kCannotRead, here.IsOpen() ? errno : here.Error());
        }
        if (!S_ISLNK(st.st_mode)) {
            return place;
        }
        if (st.st_uid != ::geteuid()) {
            return HiveFailure{HiveFault::kForeignLink, EACCES};
        }
        // As many as the kernel follows.
        if (links == 40) {
            return HiveFailure{HiveFault::kCannotRead, ELOOP};
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlinkat(here.Get(), "", target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) == target.size()) {
            return SystemFailure(HiveFault::kCannotRead, length < 0 ? errno : ENAMETOOLONG);
        }
        target.resize(static_cast<std::size_t>(length));
        // A relative target counts from the link's folder.
        place.folder =
            posixfile::FileHandle(::openat(place.folder.Get(), posixfile::FolderOf(target).c_str(),
                                           O_PATH | O_DIRECTORY | O_CLOEXEC));
        place.name = posixfile::NameOf(target);
    }
    return SystemFailure(HiveFault::kCannotOpenFolder, place.folder.Error());
}

struct LoadedHive {
    Hive hive;
    bool exists = false;
    mode_t mode = 0600;
    // The file holds nothing at all, which no writer leaves.
    bool empty = false;
};

// Reads and parses the hive's text in `name`.
HiveResult<LoadedHive> LoadFile(int folder, const std::string& name, std::string_view root) {
    // Non-blocking, so that a FIFO in the hive's place cannot hang the caller; a link that
    // appeared since the place was found is not followed.
    posixfile::FileHandle fd(
        ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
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
    return LoadedHive{std::move(*hive), true, static_cast<mode_t>(st.st_mode & 0777), text.empty()};
}

// Reads and parses the hive's text at `place`. A hive that is empty or does not parse while a
// kept copy stands beside it is what a crash leaves of an unflushed change (an empty or
// zero-filled file): the kept copy, the last flushed hive, stands in for it. Without a kept
// copy such a hive is read or refused as always.
HiveResult<LoadedHive> Load(const HivePlace& place, std::string_view root) {
    auto loaded = LoadFile(place.folder.Get(), place.name, root);
    const bool lost = loaded ? loaded->empty : loaded.Failure().kind == HiveFault::kBadText;
    if (!lost) {
        return loaded;
    }
    auto kept = LoadFile(place.folder.Get(), KeptName(place.name), root);
    return kept && kept->exists ? std::move(kept) : std::move(loaded);
}

HiveResult<Hive> Read(int folder, std::string_view root) {
    const auto place = Locate(folder, std::string(root) + ".reg");
    if (!place) {
        return place.Failure();
    }
    auto loaded = Load(*place, root);
    if (!loaded) {
        return loaded.Failure();
    }
    return std::move(loaded->hive);
}

// The number of times the lock on `fd` was taken, which each holder counts on in the lock file:
// a waiter that sees it move knows the holders take their turns rather than hang.
std::uint64_t Turns(int fd) {
    std::uint64_t turns = 0;
    return ::pread(fd, &turns, sizeof turns, 0) == sizeof turns ? turns : 0;
}

// Takes the exclusive lock on `fd`, waiting a while for another process that holds it: a
// change is short, so a lock held for longer belongs to a process that hangs or to a person
// (flock in a shell), and waiting on would keep the program from starting. Processes that take
// their turns meanwhile (many launches at once) are waited out, up to a limit in all.
HiveStatus Lock(int fd) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockQueueMilliseconds);
    for (std::uint64_t seen = Turns(fd);;) {
        const int error =
            posixfile::LockExclusively(fd, std::chrono::milliseconds(kLockWaitMilliseconds));
        if (error == 0) {
            // Best effort: a count that cannot be kept only shortens others' waits.
            const std::uint64_t turns = Turns(fd) + 1;
            [[maybe_unused]] const ssize_t written = ::pwrite(fd, &turns, sizeof turns, 0);
            return {};
        }
        const std::uint64_t turns = Turns(fd);
        if (error == EWOULDBLOCK && turns != seen && std::chrono::steady_clock::now() < deadline) {
            seen = turns;
            continue;
        }
        if (error == EWOULDBLOCK) {
            return HiveFailure{HiveFault::kLockedTooLong, EWOULDBLOCK};
        }
        return SystemFailure(HiveFault::kCannotLock, error);
    }
}

// The hives whose changes were made unflushed, each by its folder and root, waiting for
// SettleDeferredFlushes. Never freed: a settling thread may outlive the static objects.
struct Deferred {
    std::atomic<int> deferring{0};
    std::mutex mutex;
    std::vector<std::pair<std::shared_ptr<posixfile::FileHandle>, std::string>> owed;
    // Held through a whole settling, so one that returns has seen every owed flush done.
    std::mutex settling;
};

Deferred& TheDeferred() {
    static auto* deferred = new Deferred;
    return *deferred;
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
    const posixfile::FileHandle dir(::open(folder->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.Error() == ENOENT) {
        return Hive{};
    }
    if (!dir.IsOpen()) {
        return SystemFailure(HiveFault::kCannotRead, dir.Error());
    }
    return Read(dir.Get(), root);
}

HiveResult<HiveLock> HiveLock::Take(std::string_view root) {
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
    return TakeIn(std::move(dir), root);
}

HiveResult<HiveLock> HiveLock::TakeIn(posixfile::FileHandle dir, std::string_view root) {
    const std::string name = std::string(root) + ".reg.lock";
    const auto open = [&] {
        return posixfile::FileHandle(::openat(
            dir.Get(), name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
    };
    posixfile::FileHandle lock = open();
    // A lock file that a umask of 0777 left its owner no access to (as earlier versions made
    // it) gets its owner's bits back; the umask must not lock the next launch out either.
    if (lock.Error() == EACCES &&
        posixfile::KeepOwnerBitsAt(dir.Get(), name.c_str(), S_IRUSR | S_IWUSR) == 0) {
        lock = open();
    }
    if (!lock.IsOpen()) {
        return SystemFailure(HiveFault::kCannotLock, lock.Error());
    }
    if (const int error = posixfile::KeepOwnerBits(lock.Get(), S_IRUSR | S_IWUSR)) {
        return SystemFailure(HiveFault::kCannotLock, error);
    }
    if (const auto locked = Lock(lock.Get()); !locked) {
        return locked.Failure();
    }
    HiveLock held;
    held.root_ = root;
    held.folder_ = std::move(dir);
    held.lock_ = std::move(lock);
    return held;
}

HiveResult<Hive> HiveLock::Read() const {
    return reghive::Read(folder_.Get(), root_);
}

HiveStatus HiveLock::Update(const HiveEdit& edit) const {
    const auto place = Locate(folder_.Get(), root_ + ".reg");
    if (!place) {
        return place.Failure();
    }
    auto loaded = Load(*place, root_);
    if (!loaded) {
        return loaded.Failure();
    }
    if (loaded->exists && posixfile::IsReadOnly(loaded->mode)) {
        return HiveFailure{HiveFault::kReadOnly, EACCES};
    }
    if (::faccessat(place->folder.Get(), ".", W_OK, AT_EACCESS) != 0) {
        return SystemFailure(HiveFault::kCannotWriteFolder);
    }
    const auto changed = edit(loaded->hive);
    if (!changed) {
        return changed.Failure();
    }
    if (!*changed) {
        return {};
    }
    const auto text = WriteHive(loaded->hive, root_);
    if (!text) {
        return text.Failure();
    }
    // A hive written past the limit could not be read again: the change is refused instead.
    if (static_cast<long long>(text->size()) > kMaxHiveSize) {
        return HiveFailure{HiveFault::kTooLarge, EFBIG};
    }
    const int folder = place->folder.Get();
    const std::string kept = KeptName(place->name);
    // A change that may wait for the disk keeps the hive it replaces, flushed by whoever
    // wrote it, under a second name first. With a kept copy already there, the hive in place
    // may not have reached the disk itself: this change is flushed, and the copy goes.
    const bool later = loaded->exists && TheDeferred().deferring > 0 && !Exists(folder, kept);
    if (const auto replaced =
            Replace(folder, place->name, *text, loaded->mode, later ? kept : std::string());
        !replaced) {
        return replaced;
    }
    if (later && Exists(folder, kept)) {
        const std::lock_guard<std::mutex> guard(TheDeferred().mutex);
        TheDeferred().owed.emplace_back(
            std::make_shared<posixfile::FileHandle>(::fcntl(folder_.Get(), F_DUPFD_CLOEXEC, 0)),
            root_);
    } else {
        // Best effort: a copy that stays only stands in for a hive that does not parse.
        ::unlinkat(folder, kept.c_str(), 0);
    }
    return {};
}

HiveStatus HiveLock::Settle() const {
    const auto place = Locate(folder_.Get(), root_ + ".reg");
    if (!place) {
        return place.Failure();
    }
    const int folder = place->folder.Get();
    const std::string kept = KeptName(place->name);
    if (!Exists(folder, kept)) {
        return {};
    }
    const posixfile::FileHandle hive(
        ::openat(folder, place->name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!hive.IsOpen()) {
        return SystemFailure(HiveFault::kCannotReplace, hive.Error());
    }
    if (::fsync(hive.Get()) != 0) {
        return SystemFailure(HiveFault::kCannotReplace);
    }
    if (::unlinkat(folder, kept.c_str(), 0) != 0 && errno != ENOENT) {
        return SystemFailure(HiveFault::kCannotReplace);
    }
    return {};
}

HiveStatus UpdateHive(std::string_view root, const HiveEdit& edit) {
    const auto lock = HiveLock::Take(root);
    if (!lock) {
        return lock.Failure();
    }
    return lock->Update(edit);
}

DeferredFlushes::DeferredFlushes(bool deferring) : deferring_(deferring) {
    if (deferring_) {
        ++TheDeferred().deferring;
    }
}

DeferredFlushes::~DeferredFlushes() {
    if (deferring_) {
        --TheDeferred().deferring;
    }
}

bool FlushesOwed() {
    const std::lock_guard<std::mutex> guard(TheDeferred().mutex);
    return !TheDeferred().owed.empty();
}

void SettleDeferredFlushes() {
    Deferred& deferred = TheDeferred();
    const std::lock_guard<std::mutex> settling(deferred.settling);
    for (;;) {
        std::shared_ptr<posixfile::FileHandle> folder;
        std::string root;
        {
            const std::lock_guard<std::mutex> guard(deferred.mutex);
            if (deferred.owed.empty()) {
                return;
            }
            folder = std::move(deferred.owed.back().first);
            root = std::move(deferred.owed.back().second);
            deferred.owed.pop_back();
        }
        if (!folder->IsOpen()) {
            continue;
        }
        // Best effort: a flush that fails leaves the kept copy, and the next change is
        // flushed at once.
        posixfile::FileHandle dir(::fcntl(folder->Get(), F_DUPFD_CLOEXEC, 0));
        if (const auto lock = HiveLock::TakeIn(std::move(dir), root)) {
            [[maybe_unused]] const auto settled = lock->Settle();
        }
    }
}

}  // namespace reghive
