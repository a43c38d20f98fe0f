// The POSIX file kit: opening for rewriting, whole reads and writes, links, and replacing a
// whole file.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "PosixFile.h"
#include "PosixFileTesting.h"
#include "TestFiles.h"

namespace {

using posixfile::FileHandle;
using posixfile::IfMissing;
using posixfile::ReplaceOptions;
using posixfile::ReplaceStep;

// lstat reports the mode of the name itself, so a link is not followed. A missing file gives 0,
// which matches none of the modes the tests expect. The mask keeps the set-id and sticky bits
// beside the permissions, or the 02750 row of ReplaceWhole could not be checked.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Every open that succeeds writes one byte over what is there, so the contents afterwards tell
// which file was reached and whether it was emptied: "old" becomes "Nld" when written in place,
// and a new file holds just "N".
TEST(PosixFile, OpenForWriting) {
    TempDir dir;
    WriteBytes(dir / "plain", "old");
    WriteBytes(dir / "read-only", "old");
    ::chmod((dir / "read-only").c_str(), 0444);
    WriteBytes(dir / "other", "old");
    std::filesystem::create_directory(dir / "folder");
    std::filesystem::create_symlink(dir / "other", dir / "link");
    std::filesystem::create_symlink(dir / "nothing", dir / "dangling");
    // This link points back at the test's own folder, so a file made through it turns up directly
    // in that folder.
    std::filesystem::create_symlink(dir.Path(), dir / "folder-link");
    struct Case {
        const char* name;
        std::string path;
        IfMissing ifMissing;
        // The errno value the handle must carry; 0 means the open succeeds.
        int error;
    };
    // Only a link as the last part of the path is refused, with ELOOP whether its target exists or
    // not; a link higher up is passed through. ReadOnly must give EACCES for root as well, whom
    // the permission bits alone would not stop. The two rows on "plain" both write at offset 0, so
    // running them one after the other still leaves "Nld".
    const std::vector<Case> cases = {
        {"Missing", dir / "new", IfMissing::kCreate, 0},
        {"MissingNotMade", dir / "not-made", IfMissing::kFail, ENOENT},
        {"Existing", dir / "plain", IfMissing::kCreate, 0},
        {"ExistingNotMade", dir / "plain", IfMissing::kFail, 0},
        {"ReadOnly", dir / "read-only", IfMissing::kCreate, EACCES},
        {"Folder", dir / "folder", IfMissing::kCreate, EISDIR},
        {"LinkToAFile", dir / "link", IfMissing::kCreate, ELOOP},
        {"LinkToAFileNotMade", dir / "link", IfMissing::kFail, ELOOP},
        {"DanglingLink", dir / "dangling", IfMissing::kCreate, ELOOP},
        {"LinkedFolderAbove", dir / "folder-link/through", IfMissing::kCreate, 0},
        {"PathThroughAFile", dir / "plain/x", IfMissing::kCreate, ENOTDIR},
        {"MissingFolder", dir / "missing/x", IfMissing::kCreate, ENOENT},
    };
    // No write bit from the umask: what this open makes is still writable.
    const mode_t mask = ::umask(0277);
    // A umask of 0277 takes the owner's write bit along with everything of group and others: a
    // file asked for with 0666 would come out as 0400.
    for (const Case& c : cases) {
        FileHandle file = posixfile::OpenForWriting(c.path, c.ifMissing);
        EXPECT_EQ(file.IsOpen(), c.error == 0) << c.name;
        EXPECT_EQ(file.Error(), c.error) << c.name;
        if (file.IsOpen()) {
            EXPECT_EQ(posixfile::WriteAll(file.Get(), "N"), 0) << c.name;
            EXPECT_EQ(file.Close(), 0) << c.name;
        }
    }
    ::umask(mask);
    // Written at the start, not emptied: emptying is the caller's step.
    EXPECT_EQ(ReadBytes(dir / "plain"), "Nld");
    // The owner's write bit is given back, or the next open would find the file read-only.
    EXPECT_EQ(ModeOf(dir / "new"), 0600u);
    EXPECT_EQ(ReadBytes(dir / "new"), "N");
    // Reached as folder-link/through, and present in the real folder.
    EXPECT_EQ(ReadBytes(dir / "through"), "N");
    EXPECT_EQ(ReadBytes(dir / "read-only"), "old");
    // The refused links must leave their targets as they were: this file unchanged, and the
    // dangling link's target still not made.
    EXPECT_EQ(ReadBytes(dir / "other"), "old");
    EXPECT_FALSE(Exists(dir / "nothing"));
    EXPECT_FALSE(Exists(dir / "not-made"));
}

// Under a umask that takes every bit, each way the kit makes a file leaves its owner able to
// read and write it, so the next batch or save, as an ordinary user, replaces it.
TEST(PosixFile, EveryNewFileStaysItsOwnersWhateverTheUmask) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as an ordinary user, for whom permission bits count";
    }
    constexpr uid_t kUser = 54323;
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    // The 0755 on the parent lets the ordinary user pass through it, and owning this folder lets
    // the user make files in it.
    const std::string folder = dir / "out";
    std::filesystem::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), kUser, kUser), 0);
    const struct Row {
        const char* name;
        // Makes a file of the given name in the open folder and tells whether that worked. The
        // row's own name serves as the file name, so no row meets a file made by an earlier one.
        std::function<bool(int folder, const char* name)> make;
    } rows[] = {
        {"open-for-writing",
         [](int at, const char* name) {
             return posixfile::OpenForWriting(at, name, IfMissing::kCreate).IsOpen();
         }},
        {"open-to-replace",
         [](int at, const char* name) { return posixfile::OpenToReplace(at, name).IsOpen(); }},
        {"replace-unnamed",
         [](int at, const char* name) {
             // The last argument picks the road: true for a file that has no name until it is
             // complete, false for one written under a hidden name first.
             return bool(posixfile_testing::ReplaceWhole(at, name, "new", {}, true));
         }},
        {"replace-named",
         [](int at, const char* name) {
             return bool(posixfile_testing::ReplaceWhole(at, name, "new", {}, false));
         }},
    };
    // The callback runs as the ordinary user, because root would get past permission bits and
    // prove nothing. Its return value is read below as an exit status, so it names the failing row
    // by a small number: 12 is the second row, open-to-replace.
    const int status = AsUser(kUser, kUser, [&] {
        ::umask(0777);
        const FileHandle out(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        int index = 0;
        for (const Row& row : rows) {
            ++index;
            struct stat info {};
            // The order matters: info is read only once fstatat has filled it. Both owner bits
            // have to be there, since 0400 or 0200 alone fails the comparison with 0600, and the
            // last step opens the file again as the next batch would.
            if (!row.make(out.Get(), row.name) ||
                ::fstatat(out.Get(), row.name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
                (info.st_mode & 0600) != 0600 ||
                !posixfile::OpenToReplace(out.Get(), row.name).IsOpen()) {
                return 10 + index;
            }
        }
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the first row that went wrong is 10 + its number";
}

// An existing regular file is replaced as the kernel's protection of shared folders allows,
// another user's among them where the folder is not a shared sticky one; anything else is
// refused with its reason and never opened for writing, so a pipe's reader gets nothing.
TEST(PosixFile, OpenToReplace) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to plant another user's file and a device";
    }
    constexpr uid_t kOther = 54322;
    TempDir dir;
    WriteBytes(dir / "own", "old");
    WriteBytes(dir / "others", "theirs");
    ASSERT_EQ(::chown((dir / "others").c_str(), kOther, kOther), 0);
    ::chmod((dir / "others").c_str(), 0666);
    WriteBytes(dir / "read-only", "old");
    ::chmod((dir / "read-only").c_str(), 0444);
    WriteBytes(dir / "document", "the user's document");
    // Both names now lead to one inode, so a write in place through "hard-link" would change the
    // document too.
    std::filesystem::create_hard_link(dir / "document", dir / "hard-link");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0666), 0);
    ASSERT_EQ(::mknod((dir / "device").c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    std::filesystem::create_symlink(dir / "own", dir / "link");
    std::filesystem::create_directory(dir / "folder");
    // O_NONBLOCK lets this end open without waiting for a writer. With a reader present the kernel
    // would let a writer open the pipe, so the ENXIO expected for the pipe below cannot come from
    // a missing reader: the kit itself has to refuse what is no regular file.
    const int reader = ::open((dir / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);

    FileHandle folder = posixfile::OpenFolder(dir.Path());
    ASSERT_TRUE(folder.IsOpen());
    // An error of 0 covers two outcomes, told apart by the contents later: "own" is opened in
    // place, while "others" and "hard-link" have their names given to new files.
    const struct {
        const char* name;
        int error;
    } rows[] = {
        {"missing", 0},        {"own", 0},         {"others", 0},
        {"read-only", EACCES}, {"pipe", ENXIO},    {"device", ENXIO},
        {"link", ELOOP},       {"folder", EISDIR}, {"hard-link", 0},
    };
    const mode_t mask = ::umask(0277);
    for (const auto& row : rows) {
        FileHandle file = posixfile::OpenToReplace(folder.Get(), row.name);
        EXPECT_EQ(file.Error(), row.error) << row.name;
        EXPECT_EQ(file.IsOpen(), row.error == 0) << row.name;
        if (file.IsOpen()) {
            EXPECT_EQ(posixfile::WriteAll(file.Get(), "N"), 0) << row.name;
        }
    }
    ::umask(mask);
    char got[16];
    // A return of 0 means that no bytes are waiting and that no writer still holds the pipe; with
    // a writer still there, this non-blocking read would fail with EAGAIN instead.
    EXPECT_EQ(::read(reader, got, sizeof got), 0);
    ::close(reader);
    EXPECT_EQ(ReadBytes(dir / "missing"), "N");
    // Opened in place and not emptied, so the tail of the old text is still there.
    EXPECT_EQ(ReadBytes(dir / "own"), "Nld");
    // Another user's file and one with a second name each gave the name to a new file.
    EXPECT_EQ(ReadBytes(dir / "others"), "N");
    EXPECT_EQ(ReadBytes(dir / "hard-link"), "N");
    EXPECT_EQ(ReadBytes(dir / "read-only"), "old");
    // The other name of the hard-linked file keeps its bytes, because only the name "hard-link"
    // moved to a new inode.
    EXPECT_EQ(ReadBytes(dir / "document"), "the user's document");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));

    // In a shared sticky folder the kernel's rule holds for root too.
    std::filesystem::create_directory(dir / "sticky");
    ::chmod((dir / "sticky").c_str(), 01777);
    WriteBytes(dir / "sticky/others", "theirs");
    // The file's owner is now neither the caller nor the owner of the folder, who are both root;
    // that is the case the kernel's rule for sticky, world-writable folders refuses.
    ASSERT_EQ(::chown((dir / "sticky/others").c_str(), kOther, kOther), 0);
    FileHandle sticky = posixfile::OpenFolder(dir / "sticky");
    EXPECT_EQ(posixfile::OpenToReplace(sticky.Get(), "others").Error(),
              posixfile::kOthersFileInSharedFolder);
    EXPECT_EQ(ReadBytes(dir / "sticky/others"), "theirs");

    // A folder renamed and replaced by a link after it was opened still gets the files.
    FileHandle chosen = posixfile::OpenFolder(dir / "folder");
    // The open descriptor stays with the directory itself, not with its path. The letter therefore
    // lands in "moved", and the link that took over the old path leads nothing into "elsewhere".
    std::filesystem::rename(dir / "folder", dir / "moved");
    std::filesystem::create_directory(dir / "elsewhere");
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "folder");
    EXPECT_TRUE(posixfile::OpenToReplace(chosen.Get(), "letter").IsOpen());
    EXPECT_TRUE(Exists(dir / "moved/letter"));
    EXPECT_TRUE(Entries(dir / "elsewhere").empty());
}

// The kernel refuses to truncate a device such as /dev/null, with EINVAL, so the 0 expected for it
// shows that EmptyFile passes over what is no regular file.
TEST(PosixFile, EmptyFileLeavesWhatIsNoRegularFile) {
    TempDir dir;
    WriteBytes(dir / "plain", "old");
    for (const std::string& path : {dir / "plain", std::string("/dev/null")}) {
        FileHandle file = posixfile::OpenForWriting(path, IfMissing::kFail);
        ASSERT_TRUE(file.IsOpen()) << path;
        EXPECT_EQ(posixfile::EmptyFile(file.Get()), 0) << path;
    }
    EXPECT_EQ(ReadBytes(dir / "plain"), "");
    // Every write to /dev/full fails as on a full disk, which gives WriteAll an error to return
    // without filling anything.
    FileHandle full = posixfile::OpenForWriting("/dev/full", IfMissing::kFail);
    EXPECT_EQ(posixfile::WriteAll(full.Get(), "x"), ENOSPC);
}

// The limit is inclusive: five bytes pass with a limit of 5 and fail with 4. On EFBIG the output
// must be empty, not a part of the input.
TEST(PosixFile, ReadAllUpToALimit) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t limit;
        bool pipe;  // no size to learn beforehand
        int error;
    };
    const std::string big(200000, 'b');
    // The last row allows 199999 of 200000 bytes, so the excess shows only at the final byte,
    // after many reads from a source whose size cannot be asked for beforehand.
    const std::vector<Case> cases = {
        {"Empty", "", 0, false, 0},
        {"AtTheLimit", "abcde", 5, false, 0},
        {"OverTheLimit", "abcde", 4, false, EFBIG},
        {"Big", big, big.size(), false, 0},
        {"PipeAtTheLimit", "abcde", 5, true, 0},
        {"PipeOverTheLimit", "abcdef", 5, true, EFBIG},
        {"PipeOverAGrowingBuffer", big, big.size() - 1, true, EFBIG},
    };
    for (const Case& c : cases) {
        int fd = -1;
        if (c.pipe) {
            // A pipe holds 64 KiB unread; a writer in a child feeds the rest.
            int ends[2];
            ASSERT_EQ(::pipe(ends), 0);
            const pid_t writer = ::fork();
            // The child leaves through _exit, so it runs none of the test program's exit handlers
            // and never goes on with the parent's tests.
            if (writer == 0) {
                ::close(ends[0]);
                ::_exit(posixfile::WriteAll(ends[1], c.bytes) == 0 ? 0 : 1);
            }
            ::close(ends[1]);
            // The parent has closed its copy of the write end by now; while it held one, ReadAll
            // would wait for ever for the end of the pipe.
            fd = ends[0];
            // Text put there beforehand shows that ReadAll replaces the string and does not append
            // to it, and that a failure clears it.
            std::string out = "left over";
            EXPECT_EQ(posixfile::ReadAll(fd, c.limit, out), c.error) << c.name;
            EXPECT_EQ(out, c.error == 0 ? c.bytes : "") << c.name;
            ::close(fd);
            ::waitpid(writer, nullptr, 0);
            // The read end was closed before the wait on purpose. When ReadAll stops early with
            // EFBIG, the writer may be blocked on a full pipe, and only the loss of its reader
            // ends it; waiting first would hang.
            continue;
        }
        WriteBytes(dir / c.name, c.bytes);
        FileHandle file(::open((dir / c.name).c_str(), O_RDONLY));
        std::string out = "left over";
        EXPECT_EQ(posixfile::ReadAll(file.Get(), c.limit, out), c.error) << c.name;
        EXPECT_EQ(out, c.error == 0 ? c.bytes : "") << c.name;
    }
    // A size over the limit refuses before anything is read: this sparse file costs nothing.
    WriteBytes(dir / "sparse", "");
    // The file claims 1 TiB against a limit of 1 MiB.
    ASSERT_EQ(::truncate((dir / "sparse").c_str(), off_t{1} << 40), 0);
    FileHandle sparse(::open((dir / "sparse").c_str(), O_RDONLY));
    std::string out;
    EXPECT_EQ(posixfile::ReadAll(sparse.Get(), 1 << 20, out), EFBIG);
    // The offset is still at the start, so no read has moved it.
    EXPECT_EQ(::lseek(sparse.Get(), 0, SEEK_CUR), 0);
}

// The folder a path ends in and the name there, or "" with the error.
std::pair<std::string, int> EndOf(const std::string& path) {
    // FollowLinks hands back an open folder and a name inside it; the name need not exist, which
    // lets a caller create the file there.
    const posixfile::PathEnd end = posixfile::FollowLinks(path);
    if (!end.folder.IsOpen()) {
        return {"", end.folder.Error()};
    }
    struct stat info {};
    if (::fstat(end.folder.Get(), &info) != 0) {
        return {"", errno};
    }
    // The inode number identifies the folder however its path is spelled, so a folder reached
    // through links compares equal to the same one named directly, for example "1234/end".
    return {std::to_string(info.st_ino) + "/" + end.name, 0};
}

// The same form for a folder and a name that are known.
std::string Expected(const std::string& folder, const std::string& name) {
    struct stat info {};
    // The "?" equals nothing that EndOf returns, so a mistyped folder in a test row fails the
    // comparison and does not pass by accident.
    return ::stat(folder.c_str(), &info) == 0 ? std::to_string(info.st_ino) + "/" + name : "?";
}

TEST(PosixFile, FollowLinks) {
    TempDir dir;
    std::filesystem::create_directory(dir / "sub");
    WriteBytes(dir / "sub/end", "");
    // A relative target counts from the folder that holds the link. "chain" leads to sub/relative,
    // whose target "end" therefore means sub/end and not a file beside "chain".
    std::filesystem::create_symlink("end", dir / "sub/relative");
    std::filesystem::create_symlink("sub/relative", dir / "chain");
    std::filesystem::create_symlink(dir / "sub/end", dir / "absolute");
    // Counted from "sub", this target is "missing" in the test's top folder.
    std::filesystem::create_symlink("../missing", dir / "sub/dangling");
    std::filesystem::create_symlink("loop-b", dir / "loop-a");
    std::filesystem::create_symlink("loop-a", dir / "loop-b");
    struct Case {
        std::string path;
        std::string folder;
        std::string name;
        int error;
    };
    // A missing last name is a valid end, but a missing folder above it is ENOENT, as there is
    // nothing to open. The two links that point at each other must end in ELOOP and not run on.
    for (const Case& c : std::vector<Case>{
             {dir / "sub/end", dir / "sub", "end", 0},
             {dir / "sub/relative", dir / "sub", "end", 0},
             {dir / "chain", dir / "sub", "end", 0},
             {dir / "absolute", dir / "sub", "end", 0},
             {dir / "sub/dangling", dir.Path(), "missing", 0},
             {dir / "not-there", dir.Path(), "not-there", 0},
             {dir / "missing/x", "", "", ENOENT},
             {dir / "loop-a", "", "", ELOOP},
         }) {
        const auto [end, error] = EndOf(c.path);
        EXPECT_EQ(error, c.error) << c.path;
        if (c.error == 0) {
            EXPECT_EQ(end, Expected(c.folder, c.name)) << c.path;
        }
    }
    // The test makes none of these paths: the split goes by the text alone. A bare name belongs to
    // ".", and a name directly under the root keeps "/" as its folder.
    for (const auto& [path, folder, name] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {"name", ".", "name"}, {"/name", "/", "name"}, {"/a/b/name", "/a/b", "name"}}) {
        EXPECT_EQ(posixfile::FolderOf(path), folder) << path;
        EXPECT_EQ(posixfile::NameOf(path), name) << path;
    }
}

// A link is followed only where the kernel follows it with fs.protected_symlinks on, whatever
// this machine's setting, and for root too, as the kernel's rule holds for root.
TEST(PosixFile, FollowLinksAsTheKernelProtectsSharedFolders) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give links and folders other owners";
    }
    constexpr uid_t kOther = 54322;
    TempDir dir;
    WriteBytes(dir / "secret", "mine");
    struct Case {
        const char* name;
        mode_t folderMode;
        uid_t folderOwner;
        uid_t linkOwner;
        bool followed;
    };
    // The first row meets every condition for a refusal: a sticky folder, writable by all, and a
    // link whose owner is neither the caller nor the folder's owner. Each later row changes
    // exactly one of these, and that alone must make the link followed.
    const std::vector<Case> cases = {
        {"AnotherUsersLinkInASharedStickyFolder", 01777, 0, kOther, false},
        {"TheUsersOwnLinkThere", 01777, 0, 0, true},
        {"ALinkOfTheFoldersOwner", 01777, kOther, kOther, true},
        {"AnotherUsersLinkInAStickyFolderNotWorldWritable", 01775, 0, kOther, true},
        {"AnotherUsersLinkInAWorldWritableFolderNotSticky", 0777, 0, kOther, true},
    };
    for (const Case& c : cases) {
        const std::string folder = dir / c.name;
        std::filesystem::create_directory(folder);
        // One link has a target and the other has none, so the rule is also checked where
        // following the link would lead to making a new file.
        for (const char* link : {"list.txt", "dangling.txt"}) {
            std::filesystem::create_symlink(
                std::string(link) == "list.txt" ? dir / "secret" : dir / "made",
                folder + "/" + link);
            // lchown changes the link's own owner; chown would follow the link and change the file
            // it points to, or fail on the dangling one.
            ASSERT_EQ(::lchown((folder + "/" + link).c_str(), c.linkOwner, c.linkOwner), 0);
        }
        ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
        // Set explicitly, since the mode of a newly made directory is cut by the umask, and the
        // rows depend on the exact bits.
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        const auto [end, error] = EndOf(folder + "/list.txt");
        EXPECT_EQ(error, c.followed ? 0 : EACCES) << c.name;
        EXPECT_EQ(end, c.followed ? Expected(dir.Path(), "secret") : "") << c.name;
        const auto [dangling, danglingError] = EndOf(folder + "/dangling.txt");
        EXPECT_EQ(dangling, c.followed ? Expected(dir.Path(), "made") : "") << c.name;
    }
}

// Both roads to the new file, the unnamed one and the named one of file systems without
// unnamed files, end with the name holding the new bytes or the old ones, and nothing else
// in the folder.
TEST(PosixFile, ReplaceWhole) {
    // The step says how far the replacement got and the error why it stopped; kDone goes with 0.
    // Without a mode the file gets the usual 0644, that is 0666 less the umask of 022 set below.
    struct Case {
        const char* name;
        bool existed;
        bool replace;
        std::optional<mode_t> mode;
        unsigned long sizeLimit;  // 0: none
        ReplaceStep step;
        int error;
    };
    // NameTaken fails only at the commit, after the new bytes have been written, because the name
    // is not taken over when replace is false. DiskFull stops in the middle of the write: the text
    // has 10000 bytes and the limit is 4096.
    const std::vector<Case> cases = {
        {"New", false, false, std::nullopt, 0, ReplaceStep::kDone, 0},
        {"Replaced", true, true, 0640, 0, ReplaceStep::kDone, 0},
        {"SpecialBits", true, true, 02750, 0, ReplaceStep::kDone, 0},
        {"NameTaken", true, false, std::nullopt, 0, ReplaceStep::kCommit, EEXIST},
        {"DiskFull", true, true, 0640, 4096, ReplaceStep::kWrite, EFBIG},
    };
    const std::string text(10000, 't');
    for (const bool unnamed : {true, false}) {
        for (const Case& c : cases) {
            const std::string row = std::string(c.name) + (unnamed ? "/unnamed" : "/named");
            TempDir dir;
            if (c.existed) {
                WriteBytes(dir / "file", "old");
            }
            FileHandle folder(::open(dir.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            ReplaceOptions options;
            options.mode = c.mode;
            options.replace = c.replace;
            const mode_t mask = ::umask(022);
            // The lambda bounds the life of the size limit: it is gone once the replacement
            // returns, so the checks and their messages are not run under it.
            const posixfile::ReplaceResult result = [&] {
                std::optional<FileSizeLimit> full;
                if (c.sizeLimit != 0) {
                    full.emplace(c.sizeLimit);
                }
                return posixfile_testing::ReplaceWhole(folder.Get(), "file", text, options,
                                                       unnamed);
            }();
            ::umask(mask);
            EXPECT_EQ(result.step, c.step) << row;
            EXPECT_EQ(result.error, c.error) << row;
            // After any failure the name must still hold the old bytes in full, never a part of
            // the new text.
            EXPECT_EQ(ReadBytes(dir / "file"), result ? text : "old") << row;
            if (result) {
                EXPECT_EQ(ModeOf(dir / "file"), c.mode.value_or(0644)) << row;
            }
            // This also holds for the failing rows, so a hidden file begun on the named road has
            // to be removed again.
            EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"file"}) << row;
        }
    }
}

// A name near the longest a file system takes still leaves room for the hidden name.
TEST(PosixFile, ReplaceWholeOfALongName) {
    TempDir dir;
    // A file name may take 255 bytes on the usual Linux file systems. A dot, these 250 letters and
    // an ending such as ".aB3dE9.tmp" would make 262, so the hidden name has to shorten the
    // original.
    const std::string name(250, 'n');
    WriteBytes(dir / name, "old");
    FileHandle folder(::open(dir.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (const bool unnamed : {true, false}) {
        EXPECT_TRUE(posixfile_testing::ReplaceWhole(folder.Get(), name, "new", {}, unnamed))
            << unnamed;
        EXPECT_EQ(ReadBytes(dir / name), "new") << unnamed;
        // Puts the old bytes back, so the second road also has something to replace.
        WriteBytes(dir / name, "old");
    }
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{name});
}

// What a killed replacement leaves goes; anything that only looks alike stays.
TEST(PosixFile, RemoveLeftovers) {
    TempDir dir;
    const std::string longName(250, 'n');
    // For a long name the hidden one carries only its first 200 letters: 1 + 200 + 11 makes 212
    // bytes. RemoveLeftovers has to shorten longName in the same way to recognise it.
    const std::string longLeftover = "." + std::string(200, 'n') + ".Zz0aB9.tmp";
    // Each name after the first misses the pattern in one point: five characters where six belong,
    // a longer ending, a "-" among the letters and digits, another file's name, and no leading
    // dot.
    const std::vector<std::string> kept = {
        "hive.reg",
        ".hive.reg.aB3dE.tmp",
        ".hive.reg.aB3dE9.tmpx",
        ".hive.reg.aB-dE9.tmp",
        ".other.reg.aB3dE9.tmp",
        "hive.reg.aB3dE9.tmp",
    };
    for (const std::string& name : kept) {
        WriteBytes(dir / name, "x");
    }
    WriteBytes(dir / ".hive.reg.aB3dE9.tmp", "left");
    WriteBytes(dir / longLeftover, "left");
    FileHandle folder(::open(dir.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    posixfile::RemoveLeftovers(folder.Get(), "hive.reg");
    posixfile::RemoveLeftovers(folder.Get(), longName);
    std::vector<std::string> expected = kept;
    // The comparison with Entries goes by order, and the list above is arranged by kind.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(dir.Path()), expected);
}

// Root gives the new file the owner asked for; an ordinary user cannot, nor make a file in a
// folder of root's, and either refusal comes before anything has changed.
TEST(PosixFile, ReplaceWholeOwnerAndFolderRefusals) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make an ordinary user";
    }
    constexpr uid_t kUser = 54321;
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    std::filesystem::create_directory(dir / "roots");
    std::filesystem::create_directory(dir / "users");
    ::chown((dir / "users").c_str(), kUser, kUser);
    for (const std::string sub : {"roots", "users"}) {
        WriteBytes(dir / (sub + "/file"), "old");
    }
    // The folder is opened anew in each call, so inside AsUser it is opened with the ordinary
    // user's rights. O_PATH is enough here, because the descriptor only serves as the base for
    // names.
    const auto replace = [&](const std::string& sub, uid_t owner, bool unnamed) {
        FileHandle folder(::open((dir / sub).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ReplaceOptions options;
        options.owner = owner;
        options.group = owner;
        return posixfile_testing::ReplaceWhole(folder.Get(), "file", "new", options, unnamed);
    };
    for (const bool unnamed : {true, false}) {
        // Two different refusals: in "roots" the user may not make a file at all, hence EACCES; in
        // "users" the file can be made but not given to root, hence EPERM. Both must come at
        // kPrepare, before the commit could touch the name.
        const int status = AsUser(kUser, kUser, [&] {
            const auto roots = replace("roots", kUser, unnamed);
            const auto given = replace("users", 0, unnamed);
            return roots.step == ReplaceStep::kPrepare && roots.error == EACCES &&
                           given.step == ReplaceStep::kPrepare && given.error == EPERM
                       ? 0
                       : 1;
        });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << unnamed;
        for (const std::string sub : {"roots", "users"}) {
            EXPECT_EQ(ReadBytes(dir / (sub + "/file")), "old") << sub << unnamed;
            EXPECT_EQ(Entries(dir / sub), std::vector<std::string>{"file"}) << sub << unnamed;
        }
        // Root carries out the same request with the user as owner, which shows that the refusals
        // above came from the caller's rights and not from the options.
        ASSERT_TRUE(replace("users", kUser, unnamed)) << unnamed;
        struct stat info {};
        ASSERT_EQ(::stat((dir / "users/file").c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, kUser) << unnamed;
        EXPECT_EQ(info.st_gid, kUser) << unnamed;
        // The next round checks its refusals against "old", so the replaced contents are put back
        // first.
        WriteBytes(dir / "users/file", "old");
    }
}

}  // namespace
