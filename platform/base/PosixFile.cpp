#include "PosixFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace posixfile {

FileHandle::FileHandle(int fd) : fd_(fd), error_(fd < 0 ? errno : 0) {}

FileHandle FileHandle::Failed(int error) {
    FileHandle handle;
    handle.error_ = error;
    return handle;
}

FileHandle::FileHandle(FileHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(std::exchange(other.error_, 0)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        error_ = std::exchange(other.error_, 0);
    }
    return *this;
}

int FileHandle::Close() {
    int result = 0;
    if (fd_ >= 0 && ::close(fd_) != 0) {
        result = errno;
    }
    fd_ = -1;
    error_ = 0;
    return result;
}

bool IsReadOnly(mode_t mode) {
    return (mode & 0222) == 0;
}

FileHandle OpenForWriting(const std::string& path, IfMissing ifMissing) {
    const int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (ifMissing == IfMissing::kCreate) {
        // Made here and now, so the read-only rule is not for it: a umask that leaves no
        // write bit must not turn the new file into a refusal.
        FileHandle created(::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666));
        if (created.IsOpen() || created.Error() != EEXIST) {
            return created;
        }
    }
    // O_CREAT again, though the name exists: the kernel then refuses a file planted by
    // another user in a shared sticky folder (fs.protected_regular), as it did before.
    FileHandle file(
        ::open(path.c_str(), ifMissing == IfMissing::kCreate ? flags | O_CREAT : flags, 0666));
    if (!file.IsOpen()) {
        return file;
    }
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) {
        return FileHandle::Failed(errno);
    }
    if (IsReadOnly(info.st_mode)) {
        return FileHandle::Failed(EACCES);
    }
    return file;
}

int EmptyFile(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return errno;
    }
    if (S_ISREG(info.st_mode) && info.st_size > 0 && ::ftruncate(fd, 0) != 0) {
        return errno;
    }
    return 0;
}

int LockExclusively(int fd, std::chrono::milliseconds patience) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + patience;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        if (error != EWOULDBLOCK || Clock::now() >= deadline) {
            return error;
        }
        // Polled rather than a blocking flock under an alarm: nothing here owns the signals.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

int WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return errno;
        }
        if (written == 0) {
            // Not to be met with a regular file; no progress is a failure, not a loop.
            return EIO;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

int ReadAll(int fd, std::size_t limit, std::string& out) {
    out.clear();
    struct stat info {};
    std::size_t size = 0;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        if (static_cast<std::uintmax_t>(info.st_size) > limit) {
            return EFBIG;
        }
        size = static_cast<std::size_t>(info.st_size);
    }
    const std::size_t most = limit < SIZE_MAX ? limit + 1 : limit;
    // One byte beyond the size sees the end at once; a file that grows, or reports no size,
    // is read on, up to one byte past the limit.
    out.resize(std::min(size + 1, most));
    std::size_t used = 0;
    for (;;) {
        if (used == out.size()) {
            if (used > limit) {
                out.clear();
                return EFBIG;
            }
            out.resize(std::min(most, std::max(used * 2, std::size_t{65536})));
        }
        const ssize_t got = ::read(fd, out.data() + used, out.size() - used);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const int error = errno;
            out.clear();
            return error;
        }
        if (got == 0) {
            break;
        }
        used += static_cast<std::size_t>(got);
    }
    out.resize(used);
    return 0;
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int FollowLinks(std::string& path) {
    for (int links = 0; links < 40; ++links) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            // Whatever stands there, or nothing, is the end; opening it tells the rest.
            return 0;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) {
            return errno;
        }
        if (static_cast<std::size_t>(length) == target.size()) {
            return ENAMETOOLONG;
        }
        target.resize(static_cast<std::size_t>(length));
        if (!target.starts_with('/')) {
            const std::string folder = FolderOf(path);
            target = (folder == "/" ? folder : folder + "/") + target;
        }
        path = std::move(target);
    }
    return ELOOP;
}

namespace {

constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kHiddenLetters = 6;

// Cut, so the hidden name stays within the 255 bytes a name may have.
std::string HiddenPrefix(const std::string& name) {
    return "." + name.substr(0, 200) + ".";
}

std::string HiddenName(const std::string& name) {
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string hidden = HiddenPrefix(name);
    for (std::size_t i = 0; i < kHiddenLetters; ++i) {
        hidden += kLetters[pick(random)];
    }
    return hidden + ".tmp";
}

bool IsHiddenName(std::string_view entry, const std::string& name) {
    const std::string prefix = HiddenPrefix(name);
    if (entry.size() != prefix.size() + kHiddenLetters + 4 || !entry.starts_with(prefix) ||
        !entry.ends_with(".tmp")) {
        return false;
    }
    const std::string_view letters = entry.substr(prefix.size(), kHiddenLetters);
    return letters.find_first_not_of(kLetters) == std::string_view::npos;
}

// A new file in a folder that no one can see until Commit names it: unnamed where the
// system allows (O_TMPFILE), else a hidden name that the destructor removes unless the file
// was committed.
class NewFile {
  public:
    NewFile(int folder, const std::string& name, mode_t mode, bool unnamed) : folder_(folder) {
        // Giving an unnamed file a name goes through /proc, which an ordinary user may use
        // where linkat's AT_EMPTY_PATH is for the privileged; without /proc, a named file.
        if (unnamed && ::access("/proc/self/fd", X_OK) == 0) {
            file_ = FileHandle(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
            const int error = file_.Error();
            // EOPNOTSUPP: the file system has no unnamed files; EISDIR or EINVAL: the kernel
            // does not know the flag.
            if (file_.IsOpen() || (error != EOPNOTSUPP && error != EISDIR && error != EINVAL)) {
                return;
            }
        }
        for (int tries = 0; tries < 100; ++tries) {
            const std::string hidden = HiddenName(name);
            file_ =
                FileHandle(::openat(folder, hidden.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
            if (file_.IsOpen()) {
                hidden_ = hidden;
                return;
            }
            if (file_.Error() != EEXIST) {
                return;
            }
        }
    }
    ~NewFile() {
        file_.Close();
        Discard();
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    const FileHandle& File() const { return file_; }

    int Commit(const std::string& name, bool replace) {
        if (hidden_.empty()) {
            return CommitUnnamed(name, replace);
        }
        if (replace) {
            if (::renameat(folder_, hidden_.c_str(), folder_, name.c_str()) != 0) {
                return errno;
            }
        } else {
            if (::linkat(folder_, hidden_.c_str(), folder_, name.c_str(), 0) != 0) {
                return errno;
            }
            Discard();
        }
        hidden_.clear();
        return 0;
    }

  private:
    int LinkAs(const std::string& name) const {
        const std::string self = "/proc/self/fd/" + std::to_string(file_.Get());
        return ::linkat(AT_FDCWD, self.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0
                   ? 0
                   : errno;
    }

    int CommitUnnamed(const std::string& name, bool replace) {
        if (!replace) {
            return LinkAs(name);
        }
        // No call links a file over an existing name; the hidden name lives from here to the
        // rename, two calls in a row.
        for (int tries = 0; tries < 100; ++tries) {
            const std::string hidden = HiddenName(name);
            const int linked = LinkAs(hidden);
            if (linked == EEXIST) {
                continue;
            }
            if (linked != 0) {
                return linked;
            }
            if (::renameat(folder_, hidden.c_str(), folder_, name.c_str()) != 0) {
                const int error = errno;
                ::unlinkat(folder_, hidden.c_str(), 0);
                return error;
            }
            return 0;
        }
        return EEXIST;
    }

    void Discard() {
        if (!hidden_.empty()) {
            ::unlinkat(folder_, hidden_.c_str(), 0);
            hidden_.clear();
        }
    }

    int folder_;
    FileHandle file_;
    std::string hidden_;
};

// Gives the new file the owner, group and mode asked for; the kernel may quietly drop a
// set-group-ID bit, so the mode is read back.
int TakeOwnerAndMode(int fd, const ReplaceOptions& options) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return errno;
    }
    const uid_t owner = options.owner.value_or(info.st_uid);
    const gid_t group = options.group.value_or(info.st_gid);
    if ((owner != info.st_uid || group != info.st_gid) && ::fchown(fd, owner, group) != 0) {
        return errno;
    }
    if (!options.mode) {
        return 0;
    }
    const mode_t mode = *options.mode & 07777;
    if (::fchmod(fd, mode) != 0 || ::fstat(fd, &info) != 0) {
        return errno;
    }
    return (info.st_mode & 07777) == mode ? 0 : EPERM;
}

}  // namespace

ReplaceResult ReplaceWhole(int folder, const std::string& name, std::string_view bytes,
                           const ReplaceOptions& options) {
    // Only its owner can read the new file until it has the mode asked for.
    NewFile file(folder, name, options.mode ? 0600 : 0666, options.unnamed);
    const int fd = file.File().Get();
    if (!file.File().IsOpen()) {
        return {file.File().Error(), ReplaceStep::kPrepare};
    }
    if (const int error = TakeOwnerAndMode(fd, options); error != 0) {
        return {error, ReplaceStep::kPrepare};
    }
    if (const int error = WriteAll(fd, bytes); error != 0) {
        return {error, ReplaceStep::kWrite};
    }
    if (options.flush && ::fsync(fd) != 0) {
        return {errno, ReplaceStep::kWrite};
    }
    if (const int error = file.Commit(name, options.replace); error != 0) {
        return {error, ReplaceStep::kCommit};
    }
    if (options.flushFolder && ::fsync(folder) != 0) {
        return {errno, ReplaceStep::kFlushFolder};
    }
    return {};
}

void RemoveLeftovers(int folder, const std::string& name) {
    // A descriptor of its own: the listing moves its offset, and an O_PATH one cannot list.
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) {
        return;
    }
    DIR* entries = ::fdopendir(listing);
    if (entries == nullptr) {
        ::close(listing);
        return;
    }
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(entries)) {
        if (IsHiddenName(entry->d_name, name)) {
            leftovers.emplace_back(entry->d_name);
        }
    }
    ::closedir(entries);
    for (const std::string& leftover : leftovers) {
        ::unlinkat(folder, leftover.c_str(), 0);
    }
}

}  // namespace posixfile
