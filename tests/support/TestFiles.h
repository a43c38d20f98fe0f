// Temporary folders and whole-file reads for tests.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// While it lives, a write past `bytes` fails for this process, as on a full disk; this holds
// for root too.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(unsigned long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    unsigned long savedCurrent_;
    void (*savedSignal_)(int);
};

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
// `piece` `times` over, for a name or path of a given length.
std::string Repeat(const std::string& piece, std::size_t times);
// The names in `folder`, sorted.
std::vector<std::string> Entries(const std::string& folder);

// Runs `body` in a child process and returns its wait status (waitpid's); the child ends
// with what `body` returns.
int InChild(const std::function<int()>& body);

// Runs `body` in a child process that has become an ordinary user: user `uid`, group `gid`,
// and that group its only supplementary one, switched to as setpriv does for root. Returns
// the wait status; -1 when this process is not root and so cannot switch.
int AsUser(uid_t uid, gid_t gid, const std::function<int()>& body);
