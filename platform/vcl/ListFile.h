// List files: the whole text of a multi-line box as a file of 8-bit bytes, no header, no
// conversion of characters, lines ended by CR LF. Reading accepts CR LF, a lone LF and a lone
// CR as line ends and stops the text at a zero byte; writing puts exactly the given bytes in
// the file. Failures are the class library's exceptions with its messages. Nothing here
// knows about widgets.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "Classes.h"

// The most a multi-line box holds, in bytes of its whole text.
inline constexpr std::size_t kMemoCapacity = std::size_t{64} << 20;

// The length `bytes` has once every line break is CR LF.
std::size_t CrLfLength(std::string_view bytes);
// Every line break made CR LF: CR LF stays, a lone LF or a lone CR becomes CR LF, so LF
// followed by CR is two breaks. No other byte changes.
std::string ToCrLf(std::string_view bytes);

// The text of list file `fileName` as a box holds it: every byte up to the first zero byte,
// line breaks made CR LF. The file is opened shared with no other opener (an exclusive,
// non-blocking lock) and closed on every way out.
// Throws EFOpenError "Cannot open file <name>" when it cannot be opened, is locked or is a
// folder; EInvalidOperation "Text exceeds memo capacity" when the file or its text is larger
// than `capacity` (the size is checked before anything is read); EReadError "Stream read
// error" when reading fails.
std::string ReadListFile(const Text& fileName, std::size_t capacity = kMemoCapacity);

// Replaces list file `fileName` with exactly `text`. The bytes go to a temporary file in the
// same folder, which is flushed to disk and then renamed over the target, keeping the
// target's permission bits; so a failed save leaves an existing file as it was.
// Throws EFCreateError "Cannot create file <name>" when the target is read-only (no write
// permission bit for anyone, for root too), not a regular file, held by another opener, or
// the folder refuses a new file; EWriteError "Stream write error" when fewer bytes reach the
// file than the text holds.
void WriteListFile(const Text& fileName, std::string_view text);
