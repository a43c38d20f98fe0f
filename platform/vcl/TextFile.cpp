#include "TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

TextModeFile::~TextModeFile() {
    Close();
}

bool TextModeFile::Create(const Text& path) {
    Close();
    error_ = 0;
    const std::string systemPath = cp1251::ToUtf8(path.View());
    // Non-blocking, so a pipe planted under the file's name fails instead of hanging.
    fd_ = ::open(systemPath.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        error_ = errno;
        return false;
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        error_ = errno;
    } else if ((info.st_mode & 0222) == 0) {
        error_ = EACCES;
    } else if (S_ISREG(info.st_mode) && info.st_size > 0 && ::ftruncate(fd_, 0) != 0) {
        error_ = errno;
    }
    if (error_ != 0) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

namespace {

void AppendTranslated(std::string& out, std::string_view text) {
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        if (lf == std::string_view::npos) {
            out.append(text);
            return;
        }
        out.append(text.substr(0, lf));
        out.append("\r\n");
        text.remove_prefix(lf + 1);
    }
}

}  // namespace

void TextModeFile::WriteLine(std::string_view head, std::string_view tail) {
    if (fd_ < 0 || error_ != 0) {
        return;
    }
    // One buffer serves every line of every file; a batch writes hundreds of thousands.
    thread_local std::string buffer;
    buffer.clear();
    AppendTranslated(buffer, head);
    AppendTranslated(buffer, tail);
    buffer.append("\r\n");
    const char* data = buffer.data();
    std::size_t left = buffer.size();
    while (left > 0) {
        const ssize_t written = ::write(fd_, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            error_ = errno;
            return;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

bool TextModeFile::Close() {
    if (fd_ >= 0) {
        if (::close(fd_) != 0 && error_ == 0) {
            error_ = errno;
        }
        fd_ = -1;
    }
    return error_ == 0;
}
