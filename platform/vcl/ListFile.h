// List files, read: the whole text of a multi-line box as a file, and the encoding it came in.
// - Line ends CR LF, a lone LF and a lone CR are all read as CR LF; a box takes the text up to
//   a zero byte.
// - A file that starts with the UTF-8 byte-order mark, or is valid UTF-8 holding a non-ASCII
//   character, is decoded (the system's text files are UTF-8); any other is taken byte for
//   byte as Windows-1251, as files from Windows are.
// - UTF-8 that is plainly not text, a C1 control or a letter from Armenian to NKo (U+0530 to
//   U+07FF), is read in the code page: ordinary Russian text in the code page practically
//   never forms valid UTF-8, and where it does it spells those.
// - Failures are the class library's exceptions with its messages; nothing here knows about
//   widgets. Saving is ListSave.h.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

#include "Exceptions.h"
#include "Text.h"

// The most a multi-line box holds, in bytes of its whole text.
inline constexpr std::size_t kMemoCapacity = std::size_t{64} << 20;
// What a box, or a read into one, throws for a text past its capacity.
EInvalidOperation MemoCapacityExceeded();

// The length `bytes` has once every line break is CR LF.
std::size_t CrLfLength(std::string_view bytes);
// Every line break made CR LF: CR LF stays, a lone LF or a lone CR becomes CR LF, so LF
// followed by CR is two breaks. No other byte changes.
std::string ToCrLf(std::string_view bytes);

// The encoding a list file's text came in, which a box remembers for its next save.
enum class ListEncoding {
    kNone,      // nothing to go by: only ASCII, or text that came from no file
    kCodePage,  // Windows-1251, byte for byte
    kUtf8,
    kUtf8WithMark,  // UTF-8 after the byte-order mark
};

// A file as it stood when it was read: its identity and its last change.
struct ListFileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
};

// A list file as a box takes it.
struct ListFileText {
    // The text in the code page with its line breaks made CR LF, zero bytes and what follows
    // them included, byte for byte.
    std::string whole;
    ListEncoding encoding = ListEncoding::kNone;
    // Characters the code page cannot hold, each now "?" (a byte that is no UTF-8 after the
    // mark counts as one).
    std::size_t replaced = 0;
    // Whether the file holds a zero byte, where the text a box takes ends, and how many of
    // the file's bytes follow the first one, which the box does not take.
    bool zeroByte = false;
    std::size_t afterZeroByte = 0;
    // ListText(whole) in UTF-8 when the file gave it so at no cost, else empty: what the box's
    // editing component takes, without converting the text back.
    std::string utf8;
    // The file that was read, to know it again.
    ListFileStamp stamp;
};

// List file `fileName` as a box takes it.
// - The encoding is decided on the bytes before the first zero byte (ListEncodingOf).
// - The whole text is returned, so a box that compares it with its own (ListText) counts a file
//   that differs only past a zero byte as a change.
// - The file is opened shared with no other opener (an exclusive, non-blocking lock) and closed
//   on every way out.
// - Throws EFOpenError "Cannot open file <name>" when it cannot be opened, is locked or is
//   anything but a plain file; EInvalidOperation "Text exceeds memo capacity" when the decoded
//   file, or the text a box takes of it, is larger than `capacity` (a file too large for any
//   decoding to fit is refused before it is read); EReadError "Stream read error" when reading
//   fails.
ListFileText ReadListFileText(const Text& fileName, std::size_t capacity = kMemoCapacity);

// The UTF-8 byte-order mark.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// How a load reads `head`, the bytes before a file's first zero byte: kUtf8WithMark after the
// mark, kUtf8 for UTF-8 text with a non-ASCII character, kNone for ASCII alone, else kCodePage.
ListEncoding ListEncodingOf(std::string_view head);

// Whether `bytes` already decide a load for the code page: they are no UTF-8, or UTF-8 that is
// plainly not text.
bool ShowsCodePage(std::string_view bytes);

// ListFileText of bytes already read: the decision and the decoding alone.
ListFileText DecodeListFile(std::string bytes, std::size_t capacity = kMemoCapacity);

// The whole text of ReadListFileText.
std::string ReadWholeListFile(const Text& fileName, std::size_t capacity = kMemoCapacity);

// What a box takes of a whole list file: every byte up to the first zero byte.
std::string_view ListText(std::string_view whole);

// ListText of ReadWholeListFile: the text of list file `fileName` as a box holds it.
std::string ReadListFile(const Text& fileName, std::size_t capacity = kMemoCapacity);
