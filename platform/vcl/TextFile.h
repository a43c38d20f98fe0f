// A file written in text mode, as the C runtime of the original platform writes one: every
// LF that reaches the file becomes CR LF, a CR stays as it is, and each write goes to the
// file at once. Failures are kept, not thrown: the first one is what the caller reports.
#pragma once

#include <string>
#include <string_view>

#include "PosixFile.h"
#include "Text.h"

class TextModeFile {
  public:
    TextModeFile() = default;
    ~TextModeFile();
    TextModeFile(const TextModeFile&) = delete;
    TextModeFile& operator=(const TextModeFile&) = delete;

    // Opens `path` for writing only: a missing file is created, an existing one emptied. A
    // file with no write permission for anyone counts as read-only and is refused (EACCES),
    // for root too, and left untouched; one this call created is never read-only. A link in
    // the name's place is not followed but refused (ELOOP), so a link planted there cannot
    // aim the write at another file; a folder there gives EISDIR.
    bool Create(const Text& path);
    // Writes `head`, `tail` and a line end in one piece; nothing once a write has failed.
    void WriteLine(std::string_view head, std::string_view tail = {});
    // Closes the file; false if it or anything before it failed.
    bool Close();

    bool Failed() const { return error_ != 0; }
    // The system's error number of the first failure, 0 if none.
    int Error() const { return error_; }

  private:
    posixfile::FileHandle file_;
    int error_ = 0;
};
