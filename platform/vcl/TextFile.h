// A file written in text mode, as the C runtime of the original platform writes one: every
// LF that reaches the file becomes CR LF, a CR stays as it is, and each write goes to the
// file at once. Failures are kept, not thrown: the first one is what the caller reports.
#pragma once

#include <string>
#include <string_view>

#include "PosixFile.h"
#include "Text.h"

// A folder held open to make text files in: each file made through it lands in this very
// folder, whatever later happens to the folder's path (a rename, another folder or a link put
// in its place).
class TextFileFolder {
  public:
    // Opens the folder at `path`, following the links on it as the person chose it.
    explicit TextFileFolder(const Text& path);

  private:
    friend class TextModeFile;
    posixfile::FileHandle folder_;
};

class TextModeFile {
  public:
    TextModeFile() = default;
    ~TextModeFile();
    TextModeFile(const TextModeFile&) = delete;
    TextModeFile& operator=(const TextModeFile&) = delete;

    // Opens `name` in `folder` for writing only, as posixfile::OpenToReplace allows:
    // - a missing file is created, and one this call created is never read-only;
    // - an existing one is emptied; another owner's file elsewhere than a shared sticky folder,
    //   or one with other hard links, gives its name to a new file;
    // - refused: another owner's file in a shared sticky folder
    //   (posixfile::kOthersFileInSharedFolder), a read-only file (EACCES, for root too), and,
    //   left untouched, a link (ELOOP), a folder (EISDIR), a pipe or a device (ENXIO, never
    //   opened for writing).
    bool Create(const TextFileFolder& folder, const Text& name);
    // The same for the last element of `path` in the folder that the rest of it names.
    bool Create(const Text& path);
    // Writes `head`, `tail` and a line end in one piece; nothing once a write has failed.
    void WriteLine(std::string_view head, std::string_view tail = {});
    // Closes the file; false if it or anything before it failed.
    bool Close();

    // The system's error number of the first failure, 0 if none.
    int Error() const { return error_; }

  private:
    // `name` in the system's bytes.
    bool CreateIn(const posixfile::FileHandle& folder, const std::string& name);

    posixfile::FileHandle file_;
    int error_ = 0;
};
