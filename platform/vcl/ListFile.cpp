#include "ListFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Closes the descriptor on every way out, which also drops its lock.
class FileHandle {
  public:
    explicit FileHandle(int fd = -1) : fd_(fd) {}
    ~FileHandle() { Close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle& operator=(int fd) {
        Close();
        fd_ = fd;
        return *this;
    }
    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    // False when the system reports a failure on closing, which for a written file can be
    // the first news of a write that did not reach it.
    bool Close() {
        const bool closed = fd_ < 0 || ::close(fd_) == 0;
        fd_ = -1;
        return closed;
    }

  private:
    int fd_;
};

bool LockExclusively(int fd) {
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

bool WriteAll(int fd, std::string_view bytes) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

// A temporary file in `folder` that is removed unless it was renamed into place.
class TemporaryFile {
  public:
    explicit TemporaryFile(const std::string& folder) {
        path_ = folder + "/.brevolta-save-XXXXXX";
        file_ = ::mkostemp(path_.data(), O_CLOEXEC);
        if (!file_.IsOpen()) {
            path_.clear();
        }
    }
    ~TemporaryFile() {
        file_.Close();
        if (!path_.empty()) {
            ::unlink(path_.c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool IsOpen() const { return file_.IsOpen(); }
    int Get() const { return file_.Get(); }
    bool Close() { return file_.Close(); }
    bool RenameTo(const std::string& target) {
        if (::rename(path_.c_str(), target.c_str()) != 0) {
            return false;
        }
        path_.clear();
        return true;
    }

  private:
    std::string path_;
    FileHandle file_;
};

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

mode_t NewFileMode() {
    // The only way to learn the mask is to set it; the program has one thread, so putting it
    // straight back is safe.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

std::size_t CrLfLength(std::string_view bytes) {
    std::size_t added = 0;
    const std::size_t size = bytes.size();
    for (std::size_t i = 0; i < size; ++i) {
        const char c = bytes[i];
        if (c == '\r') {
            if (i + 1 < size && bytes[i + 1] == '\n') {
                ++i;
            } else {
                ++added;
            }
        } else if (c == '\n') {
            ++added;
        }
    }
    return size + added;
}

std::string ToCrLf(std::string_view bytes) {
    std::string out;
    out.reserve(CrLfLength(bytes));
    const std::size_t size = bytes.size();
    for (std::size_t i = 0; i < size; ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            if (c == '\r' && i + 1 < size && bytes[i + 1] == '\n') {
                ++i;
            }
        } else {
            out += c;
        }
    }
    return out;
}

std::string ReadListFile(const Text& fileName, std::size_t capacity) {
    auto cannotOpen = [&] { return EFOpenError(Text("Cannot open file ") + fileName); };
    auto tooLong = [] { return EInvalidOperation("Text exceeds memo capacity"); };

    const std::string path = cp1251::ToUtf8(fileName.View());
    // Non-blocking, so a pipe planted under the name fails instead of hanging the program.
    FileHandle file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    if (!file.IsOpen() || ::fstat(file.Get(), &info) != 0 || S_ISDIR(info.st_mode) ||
        !LockExclusively(file.Get())) {
        throw cannotOpen();
    }
    const std::size_t size = S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0;
    if (size > capacity) {
        throw tooLong();
    }

    // One byte beyond the size sees the end at once; a file that grows, or reports no size,
    // is read on, up to one byte past the capacity.
    std::string bytes(size + 1, '\0');
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (used > capacity) {
                throw tooLong();
            }
            bytes.resize(std::min(capacity + 1, std::max(used * 2, std::size_t{65536})));
        }
        const ssize_t got = ::read(file.Get(), bytes.data() + used, bytes.size() - used);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw EReadError("Stream read error");
        }
        if (got == 0) {
            break;
        }
        used += static_cast<std::size_t>(got);
    }
    file.Close();

    const void* zero = std::memchr(bytes.data(), '\0', used);
    bytes.resize(zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - bytes.data())
                      : used);
    const std::size_t length = CrLfLength(bytes);
    if (length > capacity) {
        throw tooLong();
    }
    // Each lone break adds one byte, so an equal length means every break is CR LF already.
    if (length != bytes.size()) {
        bytes = ToCrLf(bytes);
    }
    return bytes;
}

void WriteListFile(const Text& fileName, std::string_view text) {
    auto cannotCreate = [&] { return EFCreateError(Text("Cannot create file ") + fileName); };

    std::string target = cp1251::ToUtf8(fileName.View());
    mode_t mode = 0;
    FileHandle existing;
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0) {
        // No write bit for anyone marks a file read-only, and root honours it too. Replacing
        // a file by rename needs only the folder's permission, so the file's own is asked
        // for here.
        if (!S_ISREG(info.st_mode) || (info.st_mode & 0222) == 0 ||
            ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
            throw cannotCreate();
        }
        // A link stays a link: its target receives the new text.
        if (char* real = ::realpath(target.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
        existing = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (!existing.IsOpen()) {
            existing = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        }
        // Held until the new file is in place, so no other opener sees the change half done.
        if (!existing.IsOpen() || !LockExclusively(existing.Get()) ||
            ::fstat(existing.Get(), &info) != 0) {
            throw cannotCreate();
        }
        mode = info.st_mode & 07777;
    } else if (errno == ENOENT) {
        mode = NewFileMode();
    } else {
        throw cannotCreate();
    }

    TemporaryFile temporary(FolderOf(target));
    if (!temporary.IsOpen() || !LockExclusively(temporary.Get())) {
        throw cannotCreate();
    }
    if (existing.IsOpen()) {
        // Only root may give a file away; for anyone else the new file is simply theirs.
        [[maybe_unused]] const int owned = ::fchown(temporary.Get(), info.st_uid, info.st_gid);
    }
    if (::fchmod(temporary.Get(), mode) != 0) {
        throw cannotCreate();
    }
    // The new text must be whole on the disk before it replaces the old one.
    if (!WriteAll(temporary.Get(), text) || ::fdatasync(temporary.Get()) != 0 ||
        !temporary.Close()) {
        throw EWriteError("Stream write error");
    }
    if (!temporary.RenameTo(target)) {
        throw cannotCreate();
    }
}
