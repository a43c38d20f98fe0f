// List files, saved: a box's text written to a file in the encoding that file keeps, over no
// more than the person agreed to.
// - What a save looks at before it writes, and refuses, is the kernel's view of the name: links
//   it follows, shared sticky folders it protects, other users' files it would not give away.
// - A save either leaves the old file whole or writes all of the text, but for an I/O error
//   or a kill during the in-place write that a file nothing can replace needs.
// - Failures are the class library's exceptions with its messages. Reading is ListFile.h.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ListFile.h"
#include "Text.h"

// What stood under a name when the person confirmed it in the save dialog: a save to that
// name writes over that and nothing else.
// - A name that was free then must be free at the write: a file that takes it meanwhile is not
//   written.
// - A name that held a file must hold that same file, or nothing.
class ConfirmedListTarget {
  public:
    // Looks at what stands under `fileName` now.
    explicit ConfirmedListTarget(const Text& fileName);
    // Whether `info`, what stands under the name at the write, is what the person was asked
    // about.
    bool Admits(const struct stat& info) const;

  private:
    bool existed_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

// Replaces the content of list file `fileName` with exactly `text`.
// - A link in the name's place stays a link and the file it leads to gets the text (a dangling
//   one gets the file made), but only a link that the kernel follows where
//   fs.protected_symlinks is on (posixfile::FollowLinks).
// - What stands there is looked at before it is opened and refused, unchanged and unopened,
//   where the kernel's protection of shared sticky folders would refuse it (for root too,
//   whatever the system's settings: posixfile::RefusedInStickyFolder), where it is anything
//   but a plain file and not the user's own, and where `confirmed` does not admit it.
// - Where possible and harmless the text goes to a new file beside the target, flushed and
//   renamed over it (posixfile::ReplaceWhole), with the old owner, group, permission bits,
//   access list and extended attributes: a failed save leaves the old file whole.
// - The user's own file is written in place where no file can be made beside it, it has other
//   hard links in a folder no one else may write (posixfile::WritesInPlace), it is not a
//   regular file, or the new file could not take all that the old one had. Its room is reserved
//   first, so a full disk fails with the old text whole (posixfile::RewriteInPlace).
// - Another user's file, or one with other names in a folder that others may write, is never
//   written in place: a new file replaces it (theirs where the saver is root, else the user's
//   own with the old group, mode and attributes), or the save is refused.
// - A missing file is made with the permission bits a new file gets.
// - Throws EFCreateError "Cannot create file <name>" when the target is refused as above, is
//   read-only (no write bit for anyone, for root too), a folder, held by another opener,
//   reached through a refused link, another user's file that cannot be replaced, or missing
//   where the folder refuses a new file; EWriteError "Stream write error" when fewer bytes
//   reach the file than the text holds, or its room cannot be reserved.
void WriteListFile(const Text& fileName, std::string_view text,
                   const ConfirmedListTarget* confirmed = nullptr);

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
//   own: the text keeps its, without a mark. A file this box read or saved before, and
//   unchanged since, is not read again.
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
    void Save(const Text& fileName, const ListSaveText& text,
              const ConfirmedListTarget* confirmed = nullptr);

  private:
    // The files this box read or wrote last, with the encoding a load finds in each, known
    // again by their identity and their last change.
    struct KnownFile {
        ListFileStamp stamp;
        ListEncoding encoding;
    };

    ListEncoding SaveEncoding(const Text& fileName, bool asciiText) const;
    void Remember(const ListFileStamp& stamp, ListEncoding encoding);

    ListEncoding encoding_ = ListEncoding::kNone;
    bool lossy_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::vector<KnownFile> known_;
};
