#include "PosixFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <deque>
#include <string_view>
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

int KeepOwnerBits(int fd, mode_t bits) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return errno;
    }
    if ((info.st_mode & bits) == bits) {
        return 0;
    }
    return ::fchmod(fd, (info.st_mode & 07777) | bits) == 0 ? 0 : errno;
}

int KeepOwnerBitsAt(int folder, const char* name, mode_t bits) {
    struct stat info {};
    if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno;
    }
    if ((info.st_mode & bits) == bits) {
        return 0;
    }
    if (S_ISLNK(info.st_mode)) {
        return ELOOP;
    }
    return ::fchmodat(folder, name, (info.st_mode & 07777) | bits, AT_SYMLINK_NOFOLLOW) == 0
               ? 0
               : errno;
}

bool WritesInPlace(const struct stat& file, const struct stat& folder, OtherNames otherNames) {
    if (file.st_uid != ::geteuid()) {
        return false;
    }
    const bool othersMayWrite = (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return file.st_nlink == 1 || (otherNames == OtherNames::kKeep && !othersMayWrite);
}

namespace {

// A file just created, with its owner's read and write bits whatever the umask took.
FileHandle Kept(FileHandle created) {
    if (const int error = KeepOwnerBits(created.Get(), S_IRUSR | S_IWUSR); error != 0) {
        return FileHandle::Failed(error);
    }
    return created;
}

}  // namespace

FileHandle OpenForWriting(const std::string& path, IfMissing ifMissing) {
    return OpenForWriting(AT_FDCWD, path, ifMissing);
}

FileHandle OpenForWriting(int folder, const std::string& name, IfMissing ifMissing) {
    const int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (ifMissing == IfMissing::kCreate) {
        // Made here and now, so the read-only rule is not for it: a umask that leaves no
        // write bit must not turn the new file into a refusal.
        FileHandle created(::openat(folder, name.c_str(), flags | O_CREAT | O_EXCL, 0666));
        if (created.IsOpen()) {
            return Kept(std::move(created));
        }
        if (created.Error() != EEXIST) {
            return created;
        }
    }
    // O_CREAT again, though the name exists: the kernel then refuses a file planted by
    // another user in a shared sticky folder (fs.protected_regular).
    FileHandle file(::openat(folder, name.c_str(),
                             ifMissing == IfMissing::kCreate ? flags | O_CREAT : flags, 0666));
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

FileHandle OpenFolder(const std::string& path) {
    return FileHandle(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

namespace {

// Why an existing entry cannot take a letter at all, or 0 when it can.
int RefusalOfExisting(const struct stat& info, const struct stat& folder) {
    if (S_ISLNK(info.st_mode)) {
        return ELOOP;
    }
    if (S_ISDIR(info.st_mode)) {
        return EISDIR;
    }
    if (!S_ISREG(info.st_mode)) {
        return ENXIO;
    }
    if (IsReadOnly(info.st_mode)) {
        return EACCES;
    }
    return RefusedInStickyFolder(info, folder) ? kOthersFileInSharedFolder : 0;
}

// Opens for writing the very file that `found` stands for, if it may still take a letter.
FileHandle OpenFound(const FileHandle& found, const struct stat& seen, int folder,
                     const struct stat& folderInfo, const std::string& name, int flags) {
    FileHandle file = OpenLookedAt(found, seen, folder, name, flags);
    if (!file.IsOpen()) {
        return file;
    }
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) {
        return FileHandle::Failed(errno);
    }
    // Looked at once more: another name may have been linked to it meanwhile, and that is
    // for the caller to look at again.
    if (info.st_nlink != 1) {
        return FileHandle::Failed(EAGAIN);
    }
    if (const int refusal = RefusalOfExisting(info, folderInfo); refusal != 0) {
        return FileHandle::Failed(refusal);
    }
    return file;
}

}  // namespace

FileHandle OpenToReplace(int folder, const std::string& name) {
    const int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    struct stat folderInfo {};
    if (::fstat(folder, &folderInfo) != 0) {
        return FileHandle::Failed(errno);
    }
    // A name that another process frees or takes meanwhile is looked at again, a few times.
    int error = EAGAIN;
    for (int tries = 0; tries < 8; ++tries) {
        FileHandle created(
            ::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_CREAT | O_EXCL, 0666));
        if (created.IsOpen()) {
            return Kept(std::move(created));
        }
        if (created.Error() != EEXIST) {
            return created;
        }
        // A descriptor that can neither read nor write: a pipe or a device is not opened.
        const FileHandle found(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (found.Error() == ENOENT) {
            continue;
        }
        if (!found.IsOpen()) {
            return FileHandle::Failed(found.Error());
        }
        struct stat info {};
        if (::fstat(found.Get(), &info) != 0) {
            return FileHandle::Failed(errno);
        }
        if (const int refusal = RefusalOfExisting(info, folderInfo); refusal != 0) {
            return FileHandle::Failed(refusal);
        }
        // Any file but the user's own with no other name gives its name to a new file, so its
        // owner's content and its other names stay.
        if (!WritesInPlace(info, folderInfo, OtherNames::kPart)) {
            if (::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT) {
                continue;
            }
            // A sticky folder keeps the name for the file's owner and the folder's; the file
            // then gets the letter in place where its own permissions let the user write,
            // as the kernel's open would. Not one with other names: they would change too.
            const int unlinked = errno;
            if (unlinked != EPERM && unlinked != EACCES) {
                return FileHandle::Failed(unlinked);
            }
            if (info.st_nlink != 1) {
                return FileHandle::Failed(EMLINK);
            }
        }
        FileHandle file = OpenFound(found, info, folder, folderInfo, name, flags);
        if (file.IsOpen() || (file.Error() != EAGAIN && file.Error() != ENOENT)) {
            return file;
        }
        error = file.Error();
    }
    return FileHandle::Failed(error);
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

namespace {

// Whether the kernel, with fs.protected_symlinks on, follows `link` found in `folder`; with
// kWritable, as it would if every folder others may write were sticky and world-writable.
// Root's links are followed everywhere: nothing root made can be a trap set for the user.
bool MayFollow(const struct stat& link, const struct stat& folder, SharedFolders shared) {
    if (link.st_uid == ::geteuid() || link.st_uid == 0) {
        return true;
    }
    const bool isShared = shared == SharedFolders::kSticky
                              ? (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH)
                              : (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return !isShared || link.st_uid == folder.st_uid;
}

// The elements of `path` in order, empty ones left out, so "a//b/" is "a", "b".
void PushElements(std::string_view path, std::deque<std::string>& elements) {
    std::vector<std::string> found;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view element = path.substr(0, slash);
        if (!element.empty()) {
            found.emplace_back(element);
        }
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    }
    elements.insert(elements.begin(), found.begin(), found.end());
}

std::string Joined(const std::string& folder, const std::string& name) {
    if (folder.empty()) {
        return name;
    }
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

PathEnd FollowLinks(const std::string& path, SharedFolders shared) {
    const bool absolute = !path.empty() && path.front() == '/';
    PathEnd end;
    end.folder = FileHandle(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    // The folder reached so far as the person would name it, for a refusal to name the link.
    std::string walked = absolute ? "/" : "";
    std::deque<std::string> elements;
    PushElements(path, elements);
    auto fail = [&end](int error) {
        end.folder = FileHandle::Failed(error);
        return std::move(end);
    };
    int links = 0;
    while (end.folder.IsOpen() && !elements.empty()) {
        std::string element = std::move(elements.front());
        elements.pop_front();
        const bool last = elements.empty();
        // Every element is looked at where it stands, never through the kernel's following of
        // links, so a link is followed only when allowed, and what is followed is what was
        // looked at, whatever takes its name meanwhile.
        FileHandle here(
            ::openat(end.folder.Get(), element.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (here.Error() == ENOENT && last) {
            end.name = std::move(element);
            return end;
        }
        struct stat info {};
        if (!here.IsOpen() || ::fstat(here.Get(), &info) != 0) {
            return fail(here.IsOpen() ? errno : here.Error());
        }
        if (S_ISLNK(info.st_mode)) {
            struct stat folder {};
            if (++links > 40) {
                return fail(ELOOP);
            }
            if (::fstat(end.folder.Get(), &folder) != 0) {
                return fail(errno);
            }
            if (!MayFollow(info, folder, shared)) {
                end.refusedLink = true;
                end.link = Joined(walked, element);
                return fail(EACCES);
            }
            std::string target(PATH_MAX, '\0');
            const ssize_t length = ::readlinkat(here.Get(), "", target.data(), target.size());
            if (length < 0 || static_cast<std::size_t>(length) == target.size()) {
                return fail(length < 0 ? errno : ENAMETOOLONG);
            }
            target.resize(static_cast<std::size_t>(length));
            // A relative target counts from the link's folder; an absolute one from the root.
            if (!target.empty() && target.front() == '/') {
                end.folder = FileHandle(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                walked.assign(1, '/');
            }
            PushElements(target, elements);
            if (elements.empty()) {
                // A link to "/" itself: the root is the end, with no name in it.
                end.name.clear();
                return end;
            }
            continue;
        }
        if (last) {
            // Whatever stands there is the end; opening it tells the rest.
            end.name = std::move(element);
            return end;
        }
        if (!S_ISDIR(info.st_mode)) {
            return fail(ENOTDIR);
        }
        walked = Joined(walked, element);
        end.folder = std::move(here);
    }
    return end;
}

}  // namespace posixfile
