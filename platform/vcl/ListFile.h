// List files: the whole text of a multi-line box as a file, lines ended by CR LF. Reading
// accepts CR LF, a lone LF and a lone CR as line ends, and a box takes the text up to a zero
// byte; writing puts exactly the given bytes in the file. The system's text files here are
// UTF-8 while files from Windows are Windows-1251, so a read decodes a file that starts with
// the UTF-8 byte-order mark or is valid UTF-8 holding a non-ASCII character, and takes every
// other file byte for byte (ordinary Windows-1251 Russian text practically never forms valid
// UTF-8; where its UTF-8 reading is plainly not text, a C1 control or a letter from Armenian
// to NKo, U+0530 to U+07FF, it is read in the code page). Failures are the class library's
// exceptions with its messages. Nothing here knows about widgets.
#pragma once

#include <sys/types.h>

#include <cstddef>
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
    dev_t device = 0;
    ino_t inode = 0;
};

// List file `fileName` as a box takes it. The encoding is decided on the bytes before the
// first zero byte: the byte-order mark or valid UTF-8 text with a non-ASCII character decode;
// otherwise the bytes are the code page's (kNone when all are ASCII). A box compares the
// whole text with the one it holds before it takes the part up to the first zero byte
// (ListText), so a file that differs from the box only past a zero byte still counts as a
// change. The file is opened shared with no other opener (an exclusive, non-blocking lock)
// and closed on every way out.
// Throws EFOpenError "Cannot open file <name>" when it cannot be opened, is locked or is
// anything but a plain file (a folder, a pipe, a device, a socket); EInvalidOperation "Text exceeds
// memo capacity" when the decoded file is larger than `capacity` or the text a box would take of it
// is (a file too large for any decoding to fit is refused before anything is read); EReadError
// "Stream read error" when reading fails.
ListFileText ReadListFileText(const Text& fileName, std::size_t capacity = kMemoCapacity);

// ListFileText of bytes already read: the decision and the decoding alone.
ListFileText DecodeListFile(std::string bytes, std::size_t capacity = kMemoCapacity);

// The whole text of ReadListFileText.
std::string ReadWholeListFile(const Text& fileName, std::size_t capacity = kMemoCapacity);

// What a box takes of a whole list file: every byte up to the first zero byte.
std::string_view ListText(std::string_view whole);

// ListText of ReadWholeListFile: the text of list file `fileName` as a box holds it.
std::string ReadListFile(const Text& fileName, std::size_t capacity = kMemoCapacity);

// The save dialog's name that the person has just confirmed: the next WriteListFile of that
// name writes over what stands there now and nothing else. A name that was free then must
// be free at the write (or a file it takes meanwhile is not written); a name that held a file
// must hold that same file, or nothing.
void NoteConfirmedListTarget(const Text& fileName);

// Replaces the content of list file `fileName` with exactly `text`. A link in the name's
// place stays a link and the file it leads to gets the text (a dangling one gets the file
// made), but only a link that the kernel follows where fs.protected_symlinks is on
// (posixfile::FollowLinks): another user's link in a sticky world-writable folder is refused
// and nothing is made or changed. What stands there is looked at before it is opened, and
// refused, unchanged and unopened, where the kernel's protection of shared sticky folders
// would refuse to create it (posixfile::RefusedInStickyFolder, whatever the system's
// settings, for root too), where it is anything but a plain file and not the user's own, and
// where it is not what the save dialog's question was about (NoteConfirmedListTarget). Hard
// links (in a folder that no one else may write: posixfile::WritesInPlace), owner, group,
// permission bits, access list and extended attributes stay. Where it
// is possible and harmless the text goes to a new file beside the target, flushed to disk and
// renamed over it, so a failed or interrupted save leaves the old file whole and, but for a
// crash in the instant between the last two steps (posixfile::ReplaceWhole), no temporary
// file. The user's own file is written in place instead where no file can be made beside it,
// it has other hard links in a folder no one else may write, it is not a regular file, or the new
// file could not take its owner, group, mode or every one of its attributes: the room for the text
// is reserved first, so a full disk fails with the old text whole, and only a failure after that
// (an I/O error, a kill) leaves it partly written (posixfile::RewriteInPlace). Another user's file
// is never written in place, nor is a file with other names in a folder that others may write
// (another name may be a neighbour's link to a file of the user's): a new file replaces it,
// theirs where the saver is root, else the user's own with the old group, mode and
// attributes (other hard links then keep the old text), or the save is refused. A missing file is
// made with the permission bits a new file gets. Throws EFCreateError "Cannot create file <name>"
// when the target is refused as above, is read-only (no write permission bit for anyone, for root
// too), cannot be opened for writing, is a folder, is held by another opener, is reached through a
// link that is refused, is another user's file that cannot be replaced, or is missing and the
// folder refuses a new file; EWriteError "Stream write error" when fewer bytes reach the file than
// the text holds, or its room cannot be reserved.
void WriteListFile(const Text& fileName, std::string_view text);

// A box's text as a save takes it: whole, in UTF-8 as its editing component holds it, with
// the count of its characters (each one byte in the code page), and the same text in the code
// page where the box keeps that copy (without it, the code page's is converted from the UTF-8).
struct ListSaveText {
    std::string_view utf8;
    std::size_t characters = 0;
    const std::string* codePage = nullptr;
};

// The list file a box's text came from: what a load read and how, and the bytes a save writes.
// - A new file, or anything but a plain file, gets the encoding the text came in; text that
//   came from no file, or of ASCII alone, the desktop's (UTF-8 where the codeset of the calling
//   thread's locale is, else the code page).
// - An existing file keeps its own encoding, as a load finds it: the byte-order mark exactly
//   where it has one, and Windows-1251 or UTF-8 where it is either (the text always fits both,
//   as a box holds only characters of the code page). A file of ASCII alone has none of its
//   own: the text keeps its, without a mark. A file read or saved here before, and unchanged
//   since, is not read again.
// - A load that replaced characters of its file makes a save over that same file, by whatever
//   name, one that loses them: the box asks the person first (WouldLoseReplaced).
class ListFileOrigin {
  public:
    // The box holds text that came from no file.
    void Forget();
    // The box holds the text of `file` (or held it already).
    void Took(const ListFileText& file);
    // Whether saving to `fileName` loses, in the file the text came from, characters that its
    // load replaced by "?".
    bool WouldLoseReplaced(const Text& fileName) const;
    // Writes `text` to `fileName` (WriteListFile, with its exceptions) in the encoding above,
    // which the text is in from then on.
    void Save(const Text& fileName, const ListSaveText& text);

  private:
    ListEncoding encoding_ = ListEncoding::kNone;
    bool lossy_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};
