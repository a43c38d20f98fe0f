// The file kit's replacement of a whole file (PosixFile.h): a new file written aside, given
// the owner, mode and attributes asked for, flushed and renamed over the name; the rewrite in
// place, for a file that no new one may replace; and what decides, before a byte is written,
// which existing file may be written at all.
#include "PosixFile.h"
#include "PosixFileTesting.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <vector>

namespace posixfile {

bool RefusedInStickyFolder(const struct stat& file, const struct stat& folder) {
    if (!(folder.st_mode & S_ISVTX) || !(folder.st_mode & (S_IWGRP | S_IWOTH))) {
        return false;
    }
    return file.st_uid != ::geteuid() && file.st_uid != folder.st_uid;
}

FileHandle OpenLookedAt(const FileHandle& found, const struct stat& seen, int folder,
                        const std::string& name, int flags) {
    const std::string self = "/proc/self/fd/" + std::to_string(found.Get());
    FileHandle file(::open(self.c_str(), flags));
    if (file.Error() == ENOENT && ::access("/proc/self/fd", X_OK) != 0) {
        file = FileHandle(::openat(folder, name.c_str(), flags | O_NOFOLLOW));
    }
    if (!file.IsOpen()) {
        return file;
    }
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) {
        return FileHandle::Failed(errno);
    }
    if (info.st_dev != seen.st_dev || info.st_ino != seen.st_ino) {
        return FileHandle::Failed(EAGAIN);
    }
    return file;
}

int RewriteInPlace(int fd, std::string_view bytes) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return errno;
    }
    if (!S_ISREG(info.st_mode)) {
        return WriteAll(fd, bytes);
    }
    const auto size = static_cast<off_t>(bytes.size());
    // Past the old end the room is reserved without the file growing, so no reader meets a
    // run of zeros there.
    while (size > 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0) {
        if (errno == EOPNOTSUPP) {
            break;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
    if (::lseek(fd, 0, SEEK_SET) < 0) {
        return errno;
    }
    if (const int error = WriteAll(fd, bytes); error != 0) {
        return error;
    }
    return ::ftruncate(fd, size) == 0 ? 0 : errno;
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

// The names of the extended attributes of `fd` (flistxattr) or one's value (fgetxattr),
// into `out`: asked for the size first, and again if it grew meanwhile.
template <class Call>
int ReadAttributeList(std::string& out, Call call) {
    for (;;) {
        const ssize_t size = call(nullptr, 0);
        if (size < 0) {
            return errno;
        }
        out.assign(static_cast<std::size_t>(size), '\0');
        const ssize_t got = size == 0 ? 0 : call(out.data(), out.size());
        if (got >= 0) {
            out.resize(static_cast<std::size_t>(got));
            return 0;
        }
        if (errno != ERANGE) {
            return errno;
        }
    }
}

int AttributeNames(int fd, std::vector<std::string>& names) {
    std::string list;
    const int error = ReadAttributeList(
        list, [fd](char* buffer, std::size_t size) { return ::flistxattr(fd, buffer, size); });
    names.clear();
    // A file system that keeps no attributes has none to copy, or to lose.
    if (error == ENOTSUP) {
        return 0;
    }
    for (std::size_t start = 0; start < list.size();) {
        const std::size_t end = std::min(list.find('\0', start), list.size());
        names.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return error;
}

// Gives `to` exactly the extended attributes of `from`: what a new file inherited (a
// folder's default access list) goes, and every one of `from` is copied.
int CopyAttributes(int from, int to) {
    std::vector<std::string> wanted;
    std::vector<std::string> present;
    if (const int error = AttributeNames(from, wanted); error != 0) {
        return error;
    }
    if (const int error = AttributeNames(to, present); error != 0) {
        return error;
    }
    for (const std::string& name : present) {
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() &&
            ::fremovexattr(to, name.c_str()) != 0 && errno != ENODATA) {
            return errno;
        }
    }
    for (const std::string& name : wanted) {
        std::string value;
        const int error = ReadAttributeList(value, [&](char* buffer, std::size_t size) {
            return ::fgetxattr(from, name.c_str(), buffer, size);
        });
        if (error != 0) {
            return error;
        }
        if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) {
            return errno;
        }
    }
    return 0;
}

// Gives the new file the owner, group, attributes and mode asked for. The attributes come
// before the mode, so an access list copied or removed is never widened by a mode meant for
// another list; the kernel may quietly drop a set-group-ID bit, so the mode is read back.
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
    if (options.attributesOf >= 0) {
        if (const int error = CopyAttributes(options.attributesOf, fd); error != 0) {
            return error;
        }
    }
    if (!options.mode) {
        // The mode a new file gets, less nothing that its owner needs to use it again.
        return KeepOwnerBits(fd, S_IRUSR | S_IWUSR);
    }
    const mode_t mode = *options.mode & 07777;
    if (::fchmod(fd, mode) != 0 || ::fstat(fd, &info) != 0) {
        return errno;
    }
    return (info.st_mode & 07777) == mode ? 0 : EPERM;
}

ReplaceResult Replace(int folder, const std::string& name, std::string_view bytes,
                      const ReplaceOptions& options, bool unnamed) {
    // Only its owner can read the new file until it has the mode asked for.
    NewFile file(folder, name, options.mode ? 0600 : 0666, unnamed);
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
    const bool kept = !options.keepAs.empty() &&
                      ::linkat(folder, name.c_str(), folder, options.keepAs.c_str(), 0) == 0;
    if (!kept && ::fsync(fd) != 0) {
        return {errno, ReplaceStep::kWrite};
    }
    if (const int error = file.Commit(name, options.replace); error != 0) {
        return {error, ReplaceStep::kCommit};
    }
    return {};
}

}  // namespace

ReplaceResult ReplaceWhole(int folder, const std::string& name, std::string_view bytes,
                           const ReplaceOptions& options) {
    return Replace(folder, name, bytes, options, true);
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

posixfile::ReplaceResult posixfile_testing::ReplaceWhole(int folder, const std::string& name,
                                                         std::string_view bytes,
                                                         const posixfile::ReplaceOptions& options,
                                                         bool unnamed) {
    return posixfile::Replace(folder, name, bytes, options, unnamed);
}
