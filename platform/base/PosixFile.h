// The file operations every writer and reader of the user's files and of the program's own
// store needs, done once:
// - a descriptor owner; whole writes and bounded whole reads that survive interruptions;
// - this platform's read-only rule;
// - an open for rewriting that never follows a link in the last element of its path, and one
//   that replaces a file as the kernel's protection of shared folders allows;
// - a folder held open to make files in, and links followed only where that protection would
//   follow them;
// - a rewrite in place that reserves its room first, and the replacement of a whole file,
//   attributes and all, that a reader, or the disk after a crash, sees before or after and
//   never half done.
// Failures are values, the system's error number (0 for none); nothing throws and nothing
// leaves errno to be read later. Paths are the system's bytes: no code page, no class library,
// no Qt.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace posixfile {

// Owns one descriptor and closes it on every way out; or, after an open that failed, holds
// that open's error number instead.
class FileHandle {
  public:
    FileHandle() = default;
    // Takes the result of an open: a descriptor, or -1 with the reason still in errno.
    explicit FileHandle(int fd);
    static FileHandle Failed(int error);
    ~FileHandle() { Close(); }
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    // Why the open failed; 0 while a descriptor is held, and once it has been closed.
    int Error() const { return error_; }
    // Closes the descriptor: 0, or the error the system reported, which for a written file
    // can be the first news of a write that did not reach it.
    int Close();

  private:
    int fd_ = -1;
    int error_ = 0;
};

// An existing file with no write permission bit for anyone is read-only: it is never opened
// for writing, by root neither, as the original platform honours the attribute for its
// administrators.
bool IsReadOnly(mode_t mode);

// Which of a file's other names a writer keeps.
enum class OtherNames {
    kPart,  // none: the name written to gets a new file, the others keep the old content
    kKeep,  // those that only the user could have made: the file is written where it stands
};

// Whether `file`, found in `folder`, takes new content where it stands rather than giving its
// name to a new file. Only the user's own file does: one with no other name, or, with kKeep,
// one in a folder that no one else may write. In a folder that others may write, another name
// can be a neighbour's hard link to a file of the user's elsewhere, which must not change.
bool WritesInPlace(const struct stat& file, const struct stat& folder, OtherNames otherNames);

// Gives what the caller has just created, open as `fd`, the owner's permission `bits` that
// the umask took from it, so that nothing this program makes is out of its own reach (a
// umask of 0777 would leave it with none). The second form, for a folder just made, takes
// its name in `folder` and follows no link.
int KeepOwnerBits(int fd, mode_t bits);
int KeepOwnerBitsAt(int folder, const char* name, mode_t bits);

enum class IfMissing { kCreate, kFail };

// Opens `path` for writing only, at its start, without emptying it. A link in the last
// element of the path is not followed: it fails with ELOOP, dangling or not, and nothing is
// created where it leads; links in the folders above are followed. A folder fails with
// EISDIR. An existing read-only file fails with EACCES and stays untouched; a file that this
// call has just created is never read-only, whatever the umask. Non-blocking, so a pipe
// without a reader fails (ENXIO) instead of hanging the caller.
FileHandle OpenForWriting(const std::string& path, IfMissing ifMissing);
// The same for `name` in the open folder `folder` (O_PATH will do).
FileHandle OpenForWriting(int folder, const std::string& name, IfMissing ifMissing);

// Opens a folder as the person chose it, links on its path followed, to make files in with
// the calls that take a folder: they land in this folder whatever later happens to its path
// (a rename, another folder or a link put in its place). ENOTDIR when it is no folder.
FileHandle OpenFolder(const std::string& path);

// What OpenToReplace reports for another owner's file in a shared sticky folder: no file
// call returns it, so the person can be told that apart from a read-only file (EACCES).
inline constexpr int kOthersFileInSharedFolder = EOWNERDEAD;

// Opens `name` in `folder` for writing only, at its start, without emptying it, and creates
// it when missing. An existing regular file is replaced as the kernel's create-open would
// take it with fs.protected_regular=2, whatever this system's setting and for root too:
// - another owner's file in a sticky folder that its group or everyone may write fails
//   (kOthersFileInSharedFolder), unless the folder's owner owns the file;
// - the user's own file with no other name is opened in place;
// - any other gives its name to a new file, so its content and its other names stay; where
//   the folder keeps the name (sticky), a file with one name is opened in place if its own
//   permissions allow, and one with more fails (EMLINK).
// A read-only file fails (EACCES). Anything else is looked at without being opened for
// writing, so a pipe or a device never blocks and never receives a byte, and fails: a link
// (ELOOP), a folder (EISDIR), a pipe, device or socket (ENXIO). A file created here is never
// read-only, whatever the umask.
FileHandle OpenToReplace(int folder, const std::string& name);

// Whether the kernel's protection of shared sticky folders (fs.protected_regular and
// fs.protected_fifos at their strictest) refuses to open `file`, found in `folder`, for
// writing with O_CREAT: the folder is sticky and writable by its group or by anyone, and the
// file belongs neither to the effective user nor to the folder's owner. Decided here whatever
// this system's settings are, and for root too.
bool RefusedInStickyFolder(const struct stat& file, const struct stat& folder);

// Opens, with `flags`, the very file that `found` (an O_PATH descriptor, looked at as `seen`)
// stands for, whatever has since taken its name: through /proc, or without /proc by `name`
// in `folder` and then only if the same file still has it (EAGAIN when it has not).
FileHandle OpenLookedAt(const FileHandle& found, const struct stat& seen, int folder,
                        const std::string& name, int flags);

// Empties `fd` when it is a regular file; a device or a pipe is left as it is.
int EmptyFile(int fd);

// An exclusive lock on the open file: EWOULDBLOCK while another opener holds one, at once or,
// with `patience`, once that long has passed without the lock coming free. Closing the
// descriptor drops it.
int LockExclusively(int fd, std::chrono::milliseconds patience = {});

// Writes every byte of `bytes`, retrying interrupted and short writes.
int WriteAll(int fd, std::string_view bytes);

// Reads from `fd` to its end into `out`. More than `limit` bytes fail with EFBIG, and a
// regular file whose size is over the limit fails before anything is read; a file that
// grows, or a pipe, is read up to one byte past the limit. `out` is left empty on failure.
int ReadAll(int fd, std::size_t limit, std::string& out);

// The folder of `path` ("." for a bare name, "/" for a name in the root) and its last
// element.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);

// Where a write to `path` lands: the folder, held open, and the name in it.
struct PathEnd {
    // Not open when the path cannot be followed; its Error() then says why.
    FileHandle folder;
    std::string name;
    // The folder's EACCES is a link that the rule would not follow: `link`, the path it has
    // on the way (a link's target put in its place).
    bool refusedLink = false;
    std::string link;
};

// Which folders keep their links from being followed when another user owns them.
enum class SharedFolders {
    kSticky,    // sticky and world-writable, as fs.protected_symlinks has it
    kWritable,  // any that its group or everyone may write, sticky or not
};

// Follows `path` element by element, each looked at where it stands, and every link on it,
// the first element's to the last's, as the kernel follows them where fs.protected_symlinks
// is on, whatever this system's setting: a link is followed only when the user or root owns
// it, or the folder holding it is not shared (`shared`), or the link and that folder have the
// same owner; any other link fails with EACCES, as the kernel refuses it. A relative link
// counts from its own folder. The end may not exist (a dangling link leads to the name a file
// would take); a missing folder on the way fails with ENOENT, a file there with ENOTDIR.
// ELOOP after 40 links, as the kernel counts. Nothing on the way is followed by the kernel,
// so the folder held is the one that was looked at, whatever is renamed meanwhile.
PathEnd FollowLinks(const std::string& path, SharedFolders shared = SharedFolders::kSticky);

// What OpenChosenFolder reports for a folder of the kernel's own file systems (proc, sysfs
// and their like), where no file can be made.
inline constexpr int kNoFilesOnFileSystem = EOPNOTSUPP;

// A folder chosen to make files in, opened once and looked at on that descriptor.
struct ChosenFolder {
    // Open only when every check passed; otherwise its Error() says why.
    FileHandle folder;
    // The refusal is a link of another user's in a folder that others may write: `link`,
    // the path that reaches it.
    bool othersLink = false;
    std::string link;
};

// Opens the folder at `path` as a person chose it, for a batch of files to be made in it
// later through the descriptor, whatever becomes of the path meanwhile. A link in any element
// is followed only as FollowLinks allows in writable shared folders, so another user's link
// there cannot turn the choice to a folder of theirs. What was opened must be a folder
// (ENOTDIR) that the effective user may create files in (the access check's error), on a file
// system that can hold files (kNoFilesOnFileSystem for proc, sysfs and their like, where root
// passes the access check and still can make nothing).
ChosenFolder OpenChosenFolder(const std::string& path);

// Keeps `folder`, opened when the person chose it, beside the `path` the program is given
// for it, in place of the one kept before.
void KeepChosenFolder(const std::string& path, std::shared_ptr<const FileHandle> folder);
// A new descriptor of the folder kept for `path` (or the error its open had); nothing when
// another path, or none, was kept. Files made through it land in the folder that was
// checked, whatever has become of the path since.
std::optional<FileHandle> ChosenFolderAt(const std::string& path);

// Writes `bytes` over the open file `fd` from its start and cuts it to their length. A
// regular file first gets the room for all of them reserved (fallocate), so that a full disk
// or quota fails before a byte of the old content is touched; where the file system cannot
// reserve, it writes all the same. A pipe or a device just gets the bytes. Once the writing
// has begun, a failure or a kill leaves the new bytes written so far over the start of the
// old content; a file system that copies on write can still run out of room there.
int RewriteInPlace(int fd, std::string_view bytes);

struct ReplaceOptions {
    // The new file's permission bits; none: as open(2) creates a file, 0666 less the umask
    // (and a folder's default access list).
    std::optional<mode_t> mode;
    // The new file's owner and group; none: whatever the process creates files with.
    std::optional<uid_t> owner;
    std::optional<gid_t> group;
    // False: the name must be free, and a file that took it meanwhile fails with EEXIST.
    bool replace = true;
    // A second name for the file in place, which its writer flushed: the file in place takes
    // it once the new bytes are written, and the new file then takes the name without waiting
    // for the disk, a crash that empties it falling back on the second name. Where that link
    // cannot be made, the new file is flushed after all. Empty: always flushed, so a crash
    // leaves the old or the new content, never an empty file.
    std::string keepAs;
    // An open file whose extended attributes, its access list among them, the new file takes
    // exactly, none more and none fewer; -1: whatever a new file gets. One that cannot be
    // read or given fails the replacement at kPrepare, before anything has changed.
    int attributesOf = -1;
};

enum class ReplaceStep {
    kDone,
    kPrepare,  // no new file could be made, or given the owner, group, mode or attributes
               // asked for
    kWrite,    // the bytes, or their flush, did not reach the new file
    kCommit,   // the new file could not take the name
};

struct ReplaceResult {
    int error = 0;
    ReplaceStep step = ReplaceStep::kDone;
    explicit operator bool() const { return error == 0; }
};

// Puts a new file holding exactly `bytes` under `name` in `folder` (a descriptor; O_PATH will
// do), so every reader sees the old file or the new one; every failure leaves `name` as it was.
// - The new file is written aside, flushed and then renamed over the name.
// - On Linux the file aside is unnamed until the end (O_TMPFILE): a crash or kill -9 while it
//   is written leaves nothing behind. Replacing an existing name then takes a link under a
//   hidden name and the rename over the target; only a crash between those leaves the hidden
//   file.
// - Where unnamed files are not available it is a hidden named file, removed again on every
//   failure. A hidden name is "." + name + "." + six letters + ".tmp".
ReplaceResult ReplaceWhole(int folder, const std::string& name, std::string_view bytes,
                           const ReplaceOptions& options = {});

// Removes the hidden files in `folder` that replacements of `name` left when they were killed
// or crashed part way. Only for a caller that knows no replacement of `name` runs meanwhile
// (it holds a lock for it): a running one's hidden file would go too. Best effort: a file
// that cannot be removed stays, to be tried again next time.
void RemoveLeftovers(int folder, const std::string& name);

}  // namespace posixfile
