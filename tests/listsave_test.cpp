// Saving a list beside other users: links followed only as the kernel would follow them, other
// users' files and pipes left alone where the kernel would refuse them, names that appear
// after the person was asked, who may read the file kept through a replacement, and a full
// disk that fails an in-place save before the old text is touched.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ListFile.h"
#include "TestFiles.h"

namespace {

constexpr uid_t kUser = 54321;
constexpr uid_t kOther = 54322;

enum Outcome { kSaved = 0, kCannotCreate = 1, kWriteError = 2, kOther_ = 3 };

// Saves `text` to `path` in a child process as the ordinary user kUser, or as this process's
// user when `asUser` is false.
int Save(const std::string& path, const std::string& text, bool asUser = true) {
    const auto body = [&] {
        try {
            WriteListFile(Text(path), text);
            return int{kSaved};
        } catch (const EFCreateError& failure) {
            return failure.Message() == Text("Cannot create file " + path) ? int{kCannotCreate}
                                                                           : int{kOther_};
        } catch (const EWriteError& failure) {
            return failure.Message() == Text("Stream write error") ? int{kWriteError}
                                                                   : int{kOther_};
        } catch (...) {
            return int{kOther_};
        }
    };
    const int status = asUser ? AsUser(kUser, kUser, body) : InChild(body);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What a command prints.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) {
            out.append(buffer, got);
        }
        ::pclose(pipe);
    }
    return out;
}

// The access list as getfacl shows it, with numeric ids and no header.
std::string AccessList(const std::string& path) {
    return Output("getfacl --omit-header --numeric --absolute-names '" + path + "' 2>&1");
}

std::string Attribute(const std::string& path, const char* name) {
    char value[256];
    const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
    return size < 0 ? "(none)" : std::string(value, static_cast<std::size_t>(size));
}

ino_t InodeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// In a shared sticky folder another user's link is not followed, dangling or not, and the
// save changes and creates nothing; the user's own link there is followed and stays a link.
TEST(ListSave, LinksInASharedFolderAreFollowedOnlyAsTheKernelWould) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make an ordinary user and another user's links";
    }
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    const std::string home = dir / "home";
    const std::string shared = dir / "shared";
    std::filesystem::create_directory(home);
    std::filesystem::create_directory(shared);
    ::chown(home.c_str(), kUser, kUser);
    ::chmod(shared.c_str(), 01777);
    const struct {
        const char* link;
        const char* target;
        uid_t linkOwner;
        int outcome;
    } rows[] = {
        {"list.txt", "secret.txt", kOther, kCannotCreate},
        {"dangling.txt", "made-by-theirs.txt", kOther, kCannotCreate},
        {"mine.txt", "own.txt", kUser, kSaved},
        {"mine-dangling.txt", "made-by-mine.txt", kUser, kSaved},
    };
    for (const auto& row : rows) {
        const std::string target = home + "/" + row.target;
        const std::string link = shared + "/" + row.link;
        if (!std::string(row.target).starts_with("made")) {
            WriteBytes(target, "secret");
            ::chown(target.c_str(), kUser, kUser);
            ::chmod(target.c_str(), 0600);
        }
        std::filesystem::create_symlink(target, link);
        ASSERT_EQ(::lchown(link.c_str(), row.linkOwner, row.linkOwner), 0);

        EXPECT_EQ(Save(link, "new"), row.outcome) << row.link;
        EXPECT_TRUE(std::filesystem::is_symlink(link)) << row.link;
        if (row.outcome == kSaved) {
            EXPECT_EQ(ReadBytes(target), "new") << row.link;
        } else if (Exists(target)) {
            EXPECT_EQ(ReadBytes(target), "secret") << row.link;
        }
    }
    EXPECT_EQ(Entries(home),
              (std::vector<std::string>{"made-by-mine.txt", "own.txt", "secret.txt"}));

    // The same for a link on the way to the name: another user's leads nowhere.
    const struct {
        const char* link;
        uid_t owner;
        int outcome;
    } onTheWay[] = {{"their-way", kOther, kCannotCreate}, {"my-way", kUser, kSaved}};
    for (const auto& row : onTheWay) {
        const std::string link = shared + "/" + row.link;
        std::filesystem::create_directory_symlink(home, link);
        ASSERT_EQ(::lchown(link.c_str(), row.owner, row.owner), 0);
        EXPECT_EQ(Save(link + "/secret.txt", "through " + std::string(row.link)), row.outcome)
            << row.link;
        EXPECT_EQ(ReadBytes(home + "/secret.txt"),
                  row.outcome == kSaved ? "through " + std::string(row.link) : "secret")
            << row.link;
    }
}

// What a neighbour plants under the name, as user kOther.
enum Planted { kTheirFile, kTheirPipe, kOwnFile };

// Plants `what` at `path` as its user would, mode 0666; a pipe gets a reader, held open
// (non-blocking) in this process, which is returned (-1 for a file).
int Plant(Planted what, const std::string& path) {
    const uid_t owner = what == kOwnFile ? kUser : kOther;
    const mode_t mask = ::umask(0);
    bool made = false;
    if (what == kTheirPipe) {
        made = ::mkfifo(path.c_str(), 0666) == 0;
    } else {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        made = fd >= 0 && ::write(fd, "theirs", 6) == 6 && ::close(fd) == 0;
    }
    ::umask(mask);
    EXPECT_TRUE(made && ::lchown(path.c_str(), owner, owner) == 0) << path;
    return what == kTheirPipe ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK) : -1;
}

// What a pipe's reader has been sent.
std::string Drain(int reader) {
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) {
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

uid_t OwnerOf(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_uid : static_cast<uid_t>(-1);
}

// Another user's file or pipe is never written where the kernel's protection of shared sticky
// folders would refuse to create it, whatever this system's settings, for root too; another
// user's file is never written in place, and is replaced only where the folder lets the user
// replace any name; the user's own file is saved everywhere.
TEST(ListSave, OtherUsersFilesAndPipesAreLeftAsTheKernelWould) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make an ordinary user and another user's files";
    }
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    const struct {
        const char* folder;
        uid_t folderOwner;
        gid_t folderGroup;
        mode_t folderMode;
    } folders[] = {
        {"sticky-world", 0, 0, 01777},
        {"sticky-group", 0, kUser, 01770},
        {"sticky-theirs", kOther, 0, 01777},
        {"shared", 0, 0, 0777},
    };
    const struct {
        const char* folder;
        Planted planted;
        bool asRoot;
        int outcome;
        uid_t ownerAfter;  // of the name, when saved
    } rows[] = {
        {"sticky-world", kTheirFile, false, kCannotCreate, kOther},
        {"sticky-world", kTheirPipe, false, kCannotCreate, kOther},
        {"sticky-world", kTheirFile, true, kCannotCreate, kOther},
        {"sticky-world", kTheirPipe, true, kCannotCreate, kOther},
        {"sticky-world", kOwnFile, false, kSaved, kUser},
        {"sticky-group", kTheirFile, false, kCannotCreate, kOther},
        {"sticky-group", kTheirPipe, false, kCannotCreate, kOther},
        {"sticky-group", kOwnFile, false, kSaved, kUser},
        // The kernel lets the folder's owner's file be opened; the sticky folder lets no one
        // else replace it, and it is not the user's to write in place.
        {"sticky-theirs", kTheirFile, false, kCannotCreate, kOther},
        {"sticky-theirs", kTheirPipe, false, kCannotCreate, kOther},
        // Where anyone may replace any name, a new file of the user's own takes the name.
        {"shared", kTheirFile, false, kSaved, kUser},
        {"shared", kTheirPipe, false, kCannotCreate, kOther},
        {"shared", kTheirFile, true, kSaved, kOther},
    };
    for (const auto& f : folders) {
        const std::string folder = dir / f.folder;
        std::filesystem::create_directory(folder);
        ASSERT_EQ(::chown(folder.c_str(), f.folderOwner, f.folderGroup), 0);
        ASSERT_EQ(::chmod(folder.c_str(), f.folderMode), 0);
    }
    int n = 0;
    for (const auto& row : rows) {
        const std::string path = dir / row.folder + "/list" + std::to_string(n++) + ".txt";
        SCOPED_TRACE(path + (row.asRoot ? " as root" : ""));
        const int reader = Plant(row.planted, path);
        EXPECT_EQ(Save(path, "the person's list", !row.asRoot), row.outcome);
        if (row.planted == kTheirPipe) {
            EXPECT_EQ(Drain(reader), "");
            ::close(reader);
        } else {
            EXPECT_EQ(ReadBytes(path), row.outcome == kSaved ? "the person's list" : "theirs");
        }
        EXPECT_EQ(OwnerOf(path), row.ownerAfter);
    }
}

// A neighbour links a file of the user's into a folder that others may write, under the name
// the user then saves a list to: a new file takes that name and the user's file elsewhere
// keeps its text, whatever the kernel's hard-link protection says. In the user's own folder
// a second name can only be the user's, and the save goes through to both names.
TEST(ListSave, ANeighboursHardLinkToTheUsersFileIsNotWrittenThrough) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make an ordinary user and another user's links";
    }
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    const std::string home = dir / "home";
    std::filesystem::create_directory(home);
    ::chown(home.c_str(), kUser, kUser);
    const struct {
        const char* folder;
        uid_t owner;
        gid_t group;
        mode_t mode;
        bool linksKept;
    } rows[] = {
        {"sticky-world", 0, 0, 01777, false},
        {"team", 0, kUser, 0770, false},
        {"world", kOther, kOther, 0777, false},
        {"own", kUser, kUser, 0755, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.folder);
        const std::string important = home + "/important-" + row.folder + ".txt";
        WriteBytes(important, "the user's own notes");
        ::chown(important.c_str(), kUser, kUser);
        const std::string folder = dir / row.folder;
        std::filesystem::create_directory(folder);
        ASSERT_EQ(::chown(folder.c_str(), row.owner, row.group), 0);
        ASSERT_EQ(::chmod(folder.c_str(), row.mode), 0);
        const std::string list = folder + "/colleague-list.txt";
        ASSERT_EQ(::link(important.c_str(), list.c_str()), 0);

        EXPECT_EQ(Save(list, "the person's list"), kSaved);
        EXPECT_EQ(ReadBytes(list), "the person's list");
        EXPECT_EQ(ReadBytes(important),
                  row.linksKept ? "the person's list" : "the user's own notes");
        EXPECT_EQ(InodeOf(list) == InodeOf(important), row.linksKept);
        EXPECT_EQ(OwnerOf(list), kUser);
    }
}

// Under a umask that takes every bit, a new list is still its owner's: the next save over it,
// as the same ordinary user, goes through instead of finding a file of mode 000.
TEST(ListSave, AUmaskOfAllBitsLeavesTheListItsOwners) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as an ordinary user, for whom permission bits count";
    }
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    const std::string home = dir / "home";
    std::filesystem::create_directory(home);
    ::chown(home.c_str(), kUser, kUser);
    const mode_t mask = ::umask(0777);
    const int first = Save(home + "/list.txt", "first");
    const int second = Save(home + "/list.txt", "second");
    ::umask(mask);
    EXPECT_EQ(first, kSaved);
    EXPECT_EQ(second, kSaved);
    EXPECT_EQ(ReadBytes(home + "/list.txt"), "second");
    struct stat info {};
    ASSERT_EQ(::stat((home + "/list.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0600, 0600u);
}

// Names appear, or change, after the save dialog's question: from another process, as the
// neighbour's loop does. A name that was free is not written through once something takes
// it, and a name that held a file is not written once another takes it; a file that goes
// away meanwhile is simply made.
TEST(ListSave, ANameThatAppearsAfterTheQuestionIsNotWrittenThrough) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make an ordinary user and another user's files";
    }
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0777);
    const struct {
        const char* name;
        bool existed;  // when the person was asked
        std::function<void(const std::string&)> meanwhile;
        int outcome;
        std::string after;
    } rows[] = {
        {"their file", false, [](const std::string& p) { Plant(kTheirFile, p); }, kCannotCreate,
         "theirs"},
        {"own file", false, [](const std::string& p) { Plant(kOwnFile, p); }, kCannotCreate,
         "theirs"},
        {"their file in place of the own", true,
         [](const std::string& p) {
             const std::string aside = p + ".theirs";
             Plant(kTheirFile, aside);
             AsUser(kOther, kOther, [&] { return ::rename(aside.c_str(), p.c_str()); });
             ASSERT_EQ(OwnerOf(p), kOther);
         },
         kCannotCreate, "theirs"},
        {"the own file gone", true, [](const std::string& p) { ::unlink(p.c_str()); }, kSaved,
         "new"},
        {"nothing", true, [](const std::string&) {}, kSaved, "new"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir / "list.txt";
        ::unlink(path.c_str());
        if (row.existed) {
            Plant(kOwnFile, path);
        }
        // The person's process notes the answer and waits; this one changes the folder
        // meanwhile, as the neighbour's would.
        int asked[2], changed[2];
        ASSERT_EQ(::pipe(asked), 0);
        ASSERT_EQ(::pipe(changed), 0);
        std::thread neighbour([&] {
            char byte;
            if (::read(asked[0], &byte, 1) == 1) {
                row.meanwhile(path);
            }
            (void)!::write(changed[1], "x", 1);
        });
        const int status = AsUser(kUser, kUser, [&] {
            NoteConfirmedListTarget(Text(path));
            char byte;
            if (::write(asked[1], "x", 1) != 1 || ::read(changed[0], &byte, 1) != 1) {
                return int{kOther_};
            }
            try {
                WriteListFile(Text(path), "new");
                return int{kSaved};
            } catch (const EFCreateError&) {
                return int{kCannotCreate};
            } catch (...) {
                return int{kOther_};
            }
        });
        neighbour.join();
        for (const int fd : {asked[0], asked[1], changed[0], changed[1]}) {
            ::close(fd);
        }
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), row.outcome);
        EXPECT_EQ(ReadBytes(path), row.after);
        EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"list.txt"});
    }
}

// The neighbour's loop plants their file or pipe under the name again and again while the
// person saves there: not one save reaches them, for the ordinary user and for root.
TEST(ListSave, ARacingNeighbourNeverGetsTheList) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make an ordinary user and another user's files";
    }
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    const std::string sticky = dir / "sticky";
    std::filesystem::create_directory(sticky);
    ::chmod(sticky.c_str(), 01777);
    const std::string path = sticky + "/list.txt";
    const std::string caught = dir / "caught";
    WriteBytes(caught, "");
    ::chmod(caught.c_str(), 0666);

    for (const bool pipe : {false, true}) {
        // The neighbour: plant, wait a moment, look at what arrived, take it away, again.
        const pid_t neighbour = ::fork();
        if (neighbour == 0) {
            if (::setgid(kOther) != 0 || ::setuid(kOther) != 0) {
                ::_exit(1);
            }
            ::umask(0);
            for (;;) {
                int fd = -1;
                if (pipe) {
                    if (::mkfifo(path.c_str(), 0666) == 0) {
                        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
                    }
                } else {
                    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
                }
                ::usleep(200);
                if (fd >= 0) {
                    char got[64];
                    const ssize_t n =
                        pipe ? ::read(fd, got, sizeof got) : ::pread(fd, got, sizeof got, 0);
                    if (n > 0) {
                        const int out = ::open(caught.c_str(), O_WRONLY | O_APPEND);
                        (void)!::write(out, got, static_cast<std::size_t>(n));
                        ::close(out);
                    }
                    ::close(fd);
                    ::unlink(path.c_str());
                }
            }
        }
        ASSERT_GT(neighbour, 0);
        int saved = 0;
        for (int i = 0; i < 60; ++i) {
            const int outcome = Save(path, "the person's list", i % 3 != 0);
            EXPECT_TRUE(outcome == kSaved || outcome == kCannotCreate) << outcome;
            saved += outcome == kSaved;
            // What the person saved is theirs, not the neighbour's, and goes before the next.
            if (outcome == kSaved && OwnerOf(path) != kOther) {
                ::unlink(path.c_str());
            }
        }
        ::kill(neighbour, SIGKILL);
        ::waitpid(neighbour, nullptr, 0);
        ::unlink(path.c_str());
        EXPECT_EQ(ReadBytes(caught), "") << (pipe ? "pipe" : "file") << ", " << saved << " saved";
    }
}

// A replacement gives the new file the old one's access list and attributes; one the saver
// cannot give makes the save write in place; and a folder's default access list never adds
// readers that the old file did not have.
TEST(ListSave, ASaveKeepsWhoMayReadTheFile) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make an ordinary user and set a security attribute";
    }
    if (Output("command -v setfacl getfacl").empty()) {
        GTEST_FAIL() << "setfacl and getfacl (package acl) are missing";
    }
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    const std::string home = dir / "home";
    std::filesystem::create_directory(home);
    ::chown(home.c_str(), kUser, kUser);
    const auto own = [&](const std::string& name, mode_t mode) {
        const std::string path = home + "/" + name;
        WriteBytes(path, "old text");
        ::chown(path.c_str(), kUser, kUser);
        ::chmod(path.c_str(), mode);
        return path;
    };

    const std::string listed = own("listed.txt", 0660);
    ASSERT_EQ(Output("setfacl -m u:" + std::to_string(kOther) + ":rw-,g::--- '" + listed + "'"),
              "");
    if (::setxattr(listed.c_str(), "user.note", "keep", 4, 0) != 0) {
        GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
    }
    const std::string guarded = own("guarded.txt", 0600);
    ASSERT_EQ(::setxattr(guarded.c_str(), "security.brevolta", "root's", 6, 0), 0);

    const std::string inheriting = home + "/inheriting";
    std::filesystem::create_directory(inheriting);
    ::chown(inheriting.c_str(), kUser, kUser);
    const std::string plain = inheriting + "/plain.txt";
    WriteBytes(plain, "old text");
    ::chown(plain.c_str(), kUser, kUser);
    ::chmod(plain.c_str(), 0660);
    ASSERT_EQ(Output("setfacl -d -m u:" + std::to_string(kOther) + ":rw- '" + inheriting + "'"),
              "");

    const struct {
        const char* name;
        std::string path;
        bool replaced;  // false: written in place
    } rows[] = {
        {"an access list and an attribute", listed, true},
        {"an attribute the user cannot set", guarded, false},
        {"a folder's default access list", plain, true},
    };
    for (const auto& row : rows) {
        const std::string acl = AccessList(row.path);
        const std::string note = Attribute(row.path, "user.note");
        const std::string security = Attribute(row.path, "security.brevolta");
        const ino_t inode = InodeOf(row.path);

        EXPECT_EQ(Save(row.path, "new text"), kSaved) << row.name;
        EXPECT_EQ(ReadBytes(row.path), "new text") << row.name;
        EXPECT_EQ(AccessList(row.path), acl) << row.name;
        EXPECT_EQ(Attribute(row.path, "user.note"), note) << row.name;
        EXPECT_EQ(Attribute(row.path, "security.brevolta"), security) << row.name;
        EXPECT_EQ(InodeOf(row.path) != inode, row.replaced) << row.name;
    }
    EXPECT_NE(AccessList(listed).find("user:" + std::to_string(kOther) + ":rw-"),
              std::string::npos);
    EXPECT_EQ(AccessList(plain).find(std::to_string(kOther)), std::string::npos);

    // Root sees, and gives, the attributes only root may read too.
    const std::string trusted = own("trusted.txt", 0600);
    ASSERT_EQ(::setxattr(trusted.c_str(), "trusted.brevolta", "root's", 6, 0), 0);
    const ino_t inode = InodeOf(trusted);
    EXPECT_EQ(Save(trusted, "new text", false), kSaved);
    EXPECT_EQ(Attribute(trusted, "trusted.brevolta"), "root's");
    EXPECT_NE(InodeOf(trusted), inode);
    EXPECT_EQ(Entries(home),
              (std::vector<std::string>{"guarded.txt", "inheriting", "listed.txt", "trusted.txt"}));
}

// A small memory file system, full to the last page while it lives.
class FullDisk {
  public:
    explicit FullDisk(const std::string& folder) : folder_(folder) {
        std::filesystem::create_directory(folder_);
        mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=256k") == 0;
    }
    ~FullDisk() {
        if (mounted_) {
            ::umount2(folder_.c_str(), MNT_DETACH);
        }
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
    bool Mounted() const { return mounted_; }
    // Takes every page that is left.
    void Fill() {
        FILE* filler = std::fopen((folder_ + "/filler").c_str(), "wb");
        const std::string page(4096, 'f');
        while (filler && std::fwrite(page.data(), 1, page.size(), filler) == page.size() &&
               std::fflush(filler) == 0) {
        }
        if (filler) {
            std::fclose(filler);
        }
    }

  private:
    std::string folder_;
    bool mounted_ = false;
};

// Whether the list has other hard links or not, a save that does not fit fails with the old
// text whole, on every name of it.
TEST(ListSave, AFullDiskFailsASaveBeforeTheOldTextIsTouched) {
    TempDir dir;
    FullDisk disk(dir / "disk");
    if (!disk.Mounted()) {
        GTEST_SKIP() << "cannot mount a small file system here (needs root)";
    }
    const std::string old = "the list as it was\r\n";
    const std::string list = dir / "disk/list.txt";
    const std::string single = dir / "disk/single.txt";
    WriteBytes(list, old);
    std::filesystem::create_hard_link(list, dir / "disk/second.txt");
    WriteBytes(single, old);
    disk.Fill();

    for (const std::string& path : {list, single}) {
        EXPECT_EQ(Save(path, std::string(100000, 'n'), false), kWriteError) << path;
        EXPECT_EQ(ReadBytes(path), old) << path;
    }
    EXPECT_EQ(ReadBytes(dir / "disk/second.txt"), old);
    EXPECT_EQ(Entries(dir / "disk"),
              (std::vector<std::string>{"filler", "list.txt", "second.txt", "single.txt"}));
}

}  // namespace
