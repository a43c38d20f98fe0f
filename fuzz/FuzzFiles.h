// Files for the fuzz targets: in memory or on tmpfs, so a run of millions of inputs neither
// wears the disk nor leaves anything behind.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

// A property every input must keep; a broken one is a crash for the fuzzer to report.
inline void Check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

// An anonymous in-memory file that the code under test opens by name, as it opens any file.
class MemoryFile {
  public:
    MemoryFile() : fd_(::memfd_create("brevolta-fuzz", MFD_CLOEXEC)) {
        if (fd_ < 0) {
            std::abort();
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    const std::string& Path() const { return path_; }

    void Fill(std::string_view bytes) {
        if (::ftruncate(fd_, 0) != 0 ||
            ::pwrite(fd_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
            std::abort();
        }
    }

    std::string Contents() const {
        std::string out;
        char buffer[65536];
        for (off_t at = 0;;) {
            const ssize_t got = ::pread(fd_, buffer, sizeof buffer, at);
            if (got < 0) {
                std::abort();
            }
            if (got == 0) {
                return out;
            }
            out.append(buffer, static_cast<std::size_t>(got));
            at += got;
        }
    }

  private:
    int fd_;
    std::string path_;
};

// A private folder on tmpfs when there is one, removed with everything in it at exit.
class ScratchFolder {
  public:
    ScratchFolder() {
        path_ = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        path_ += "/brevolta-fuzz-XXXXXX";
        if (!::mkdtemp(path_.data())) {
            std::abort();
        }
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};
