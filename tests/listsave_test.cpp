// Saving a list beside other users: links followed only as the kernel would follow them, who
// may read the file kept through a replacement, and a full disk that fails an in-place save
// before the old text is touched.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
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
    EXPECT_EQ(Entries(home), (std::vector<std::string>{"guarded.txt", "inheriting", "listed.txt"}));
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
