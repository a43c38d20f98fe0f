// The folder a person chooses for a batch: opened once, checked on that descriptor, and kept
// beside its path for the batch, as an ordinary user beside a neighbour who shares a folder.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PosixFile.h"
#include "TestFiles.h"

namespace {

using posixfile::FileHandle;
using posixfile::NameOf;

constexpr uid_t kUser = 54341;
constexpr uid_t kNeighbour = 54342;
constexpr gid_t kTeam = 54343;

// A team folder that the user and the neighbour may both write in, not sticky, holding the
// user's folder "out"; and a folder of the neighbour's outside it that anyone may write in.
struct TeamFolders {
    TeamFolders() {
        ::chmod(dir.Path().c_str(), 0755);
        std::filesystem::create_directory(team);
        ::chown(team.c_str(), 0, kTeam);
        ::chmod(team.c_str(), 0770);
        std::filesystem::create_directory(out);
        ::chown(out.c_str(), kUser, kUser);
        std::filesystem::create_directory(theirs);
        ::chown(theirs.c_str(), kNeighbour, kNeighbour);
        ::chmod(theirs.c_str(), 0777);
    }
    TempDir dir;
    const std::string team = dir / "team";
    const std::string out = team + "/out";
    const std::string theirs = dir / "theirs";
};

void Plant(const std::string& target, const std::string& link, uid_t owner) {
    std::filesystem::create_symlink(target, link);
    ASSERT_EQ(::lchown(link.c_str(), owner, owner), 0);
}

bool SameFile(int fd, const std::string& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// A link on the way is followed only where no other user could have put it there; what was
// opened must be a folder the user may create files in.
TEST(ChosenFolder, OpensOnceAndChecksWhatItOpened) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make an ordinary user and a neighbour";
    }
    TeamFolders folders;
    const std::string home = folders.dir / "home";
    std::filesystem::create_directory(home);
    ::chown(home.c_str(), kUser, kUser);
    Plant(folders.out, folders.team + "/own-link", kUser);
    Plant(folders.theirs, folders.team + "/their-link", kNeighbour);
    Plant(folders.out, folders.team + "/their-link-to-out", kNeighbour);
    Plant(folders.theirs, home + "/their-link", kNeighbour);
    WriteBytes(folders.team + "/file", "a file");
    std::filesystem::create_directory(folders.team + "/locked");
    ::chmod((folders.team + "/locked").c_str(), 0755);

    const struct Row {
        std::string path;
        std::string opened;  // empty: refused
        int error;
        bool othersLink;
    } rows[] = {
        {folders.out, folders.out, 0, false},
        {folders.team + "/own-link", folders.out, 0, false},
        {folders.team + "/their-link", "", EACCES, true},
        {folders.team + "/their-link-to-out", "", EACCES, true},
        // The user's own folder: only the user could have put the link there.
        {home + "/their-link", folders.theirs, 0, false},
        {folders.team + "/file", "", ENOTDIR, false},
        {folders.team + "/locked", "", EACCES, false},
        {folders.team + "/missing", "", ENOENT, false},
    };
    const int status = AsUser(kUser, kTeam, [&] {
        int index = 0;
        for (const Row& row : rows) {
            ++index;
            const posixfile::ChosenFolder chosen = posixfile::OpenChosenFolder(row.path);
            const bool right = chosen.folder.Error() == row.error &&
                               chosen.othersLink == row.othersLink &&
                               (row.opened.empty() ? !chosen.folder.IsOpen()
                                                   : SameFile(chosen.folder.Get(), row.opened));
            if (!right) {
                return 10 + index;
            }
        }
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the first row that went wrong is 10 + its number";
}

// Every element of the path is looked at as the last one is: a link of another user's in a
// folder that others may write is refused, named as it stands on the path, whether it is the
// path's first, a middle or its last element; the user's own links, root's, and any link in
// the user's own folder are followed.
TEST(ChosenFolder, LooksAtALinkInEveryElementOfThePath) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make an ordinary user and a neighbour";
    }
    TeamFolders folders;
    // The neighbour's trap, open to anyone, with a folder inside it.
    const std::string trap = folders.theirs + "/trap";
    std::filesystem::create_directories(trap + "/sub");
    ::chown(trap.c_str(), kNeighbour, kNeighbour);
    ::chmod(trap.c_str(), 0777);
    ::chown((trap + "/sub").c_str(), kNeighbour, kNeighbour);
    ::chmod((trap + "/sub").c_str(), 0777);
    const struct Place {
        const char* name;
        std::string folder;
        bool shared;
    } places[] = {
        {"sticky", folders.dir / "sticky", true},
        {"team", folders.team + "/group", true},
        {"own", folders.dir / "own", false},
    };
    std::filesystem::create_directory(places[0].folder);
    ::chmod(places[0].folder.c_str(), 01777);
    std::filesystem::create_directory(places[1].folder);
    ::chown(places[1].folder.c_str(), 0, kTeam);
    ::chmod(places[1].folder.c_str(), 02770);
    std::filesystem::create_directory(places[2].folder);
    ::chown(places[2].folder.c_str(), kUser, kUser);
    const struct Owner {
        const char* name;
        uid_t uid;
    } owners[] = {{"user", kUser}, {"neighbour", kNeighbour}, {"root", 0}};

    struct Row {
        std::string label;
        std::string cwd;
        std::string path;
        std::string opened;  // empty: refused, naming `link`
        std::string link;
    };
    std::vector<Row> rows;
    for (const Place& place : places) {
        for (const Owner& owner : owners) {
            const std::string link = place.folder + "/L-" + owner.name;
            Plant(trap, link, owner.uid);
            const bool refused = place.shared && owner.uid == kNeighbour;
            const std::string label =
                std::string(place.name) + " folder, " + owner.name + "'s link";
            rows.push_back({label + ", last", "/", link, refused ? "" : trap, link});
            rows.push_back(
                {label + ", middle", "/", link + "/sub", refused ? "" : trap + "/sub", link});
            const std::string relative = NameOf(link);
            rows.push_back({label + ", first", place.folder, relative + "/sub",
                            refused ? "" : trap + "/sub", relative});
        }
    }
    // A link in a shared folder that leads to a link of another user's: the second is named.
    Plant(places[1].folder + "/L-neighbour", folders.dir / "own/L-to-shared", kUser);
    rows.push_back({"own link to a neighbour's", "/", folders.dir / "own/L-to-shared/sub", "",
                    places[1].folder + "/L-neighbour"});

    const int failed = AsUser(kUser, kTeam, [&] {
        int index = 0;
        for (const Row& row : rows) {
            ++index;
            if (::chdir(row.cwd.c_str()) != 0) {
                return 10 + index;
            }
            const posixfile::ChosenFolder chosen = posixfile::OpenChosenFolder(row.path);
            const bool right = row.opened.empty()
                                   ? !chosen.folder.IsOpen() && chosen.folder.Error() == EACCES &&
                                         chosen.othersLink && chosen.link == row.link
                                   : chosen.folder.IsOpen() && !chosen.othersLink &&
                                         SameFile(chosen.folder.Get(), row.opened);
            if (!right) {
                return 10 + index;
            }
        }
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(failed)) << failed;
    const int row = WEXITSTATUS(failed) - 10;
    EXPECT_EQ(WEXITSTATUS(failed), 0)
        << (row >= 1 && row <= static_cast<int>(rows.size()) ? rows[row - 1].label : "?");
}

// A folder of the kernel's own file systems passes root's access check, yet no file can be
// made in it: it is refused for what it is, not handed to a batch that then fails every file.
TEST(ChosenFolder, RefusesTheKernelsOwnFileSystems) {
    for (const char* path : {"/proc", "/proc/self", "/sys", "/sys/kernel"}) {
        if (!std::filesystem::is_directory(path)) {
            continue;
        }
        const posixfile::ChosenFolder chosen = posixfile::OpenChosenFolder(path);
        EXPECT_FALSE(chosen.folder.IsOpen()) << path;
        EXPECT_EQ(chosen.folder.Error(), posixfile::kNoFilesOnFileSystem) << path;
    }
    TempDir dir;
    EXPECT_TRUE(posixfile::OpenChosenFolder(dir.Path()).folder.IsOpen());
}

// The folder kept beside its path is the one opened then, whatever takes the path later;
// another path is not given it.
TEST(ChosenFolder, KeptBesideItsPath) {
    TempDir dir;
    std::filesystem::create_directory(dir / "chosen");
    std::filesystem::create_directory(dir / "elsewhere");
    posixfile::KeepChosenFolder(
        dir / "chosen",
        std::make_shared<const FileHandle>(posixfile::OpenChosenFolder(dir / "chosen").folder));
    std::filesystem::rename(dir / "chosen", dir / "moved");
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "chosen");

    std::optional<FileHandle> kept = posixfile::ChosenFolderAt(dir / "chosen");
    ASSERT_TRUE(kept && kept->IsOpen());
    EXPECT_TRUE(SameFile(kept->Get(), dir / "moved"));
    EXPECT_FALSE(posixfile::ChosenFolderAt(dir / "elsewhere"));

    // A choice whose open failed hands its error on, so the files report it.
    posixfile::KeepChosenFolder(
        dir / "gone",
        std::make_shared<const FileHandle>(posixfile::OpenChosenFolder(dir / "gone").folder));
    kept = posixfile::ChosenFolderAt(dir / "gone");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->Error(), ENOENT);
    posixfile::KeepChosenFolder("", nullptr);
}

// The neighbour, from a process of their own, swaps the user's folder for a link to a folder
// of theirs and back, over and over, while the user chooses it, or a folder inside it, and
// makes a file in what was chosen: at whatever moment the choice falls, no file lands in the
// neighbour's folder.
TEST(ChosenFolder, ANeighboursSwapNeverTurnsTheChoiceToTheirFolder) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make an ordinary user and a neighbour";
    }
    TeamFolders folders;
    const std::string aside = folders.team + "/out.aside";
    // Every other choice is a folder inside the swapped one, which is then the path's middle.
    for (const std::string& folder : {folders.out + "/sub", folders.theirs + "/sub"}) {
        std::filesystem::create_directory(folder);
        ::chmod(folder.c_str(), 0777);
    }
    ::chown((folders.out + "/sub").c_str(), kUser, kUser);
    ::chown((folders.theirs + "/sub").c_str(), kNeighbour, kNeighbour);
    const pid_t neighbour = ::fork();
    ASSERT_GE(neighbour, 0);
    if (neighbour == 0) {
        if (::setgroups(1, &kTeam) != 0 || ::setresgid(kTeam, kTeam, kTeam) != 0 ||
            ::setresuid(kNeighbour, kNeighbour, kNeighbour) != 0) {
            ::_exit(125);
        }
        for (;;) {
            ::rename(folders.out.c_str(), aside.c_str());
            ::symlink(folders.theirs.c_str(), folders.out.c_str());
            ::unlink(folders.out.c_str());
            ::rename(aside.c_str(), folders.out.c_str());
            // Leaves the folder in its place a moment, so that some choices fall on it.
            ::usleep(50);
        }
    }
    constexpr int kChoices = 3000;
    const int status = AsUser(kUser, kTeam, [&] {
        int made = 0;
        for (int i = 0; i < kChoices; ++i) {
            const posixfile::ChosenFolder chosen =
                posixfile::OpenChosenFolder(i % 2 == 0 ? folders.out : folders.out + "/sub");
            if (chosen.folder.IsOpen()) {
                const std::string name = "MailMsg_" + std::to_string(i) + ".msg";
                made += posixfile::OpenToReplace(chosen.folder.Get(), name).IsOpen() ? 1 : 0;
            }
        }
        // Some choices must have fallen on the folder itself, or nothing was tried.
        return made > 0 ? 0 : 1;
    });
    ::kill(neighbour, SIGKILL);
    int neighbourStatus = 0;
    ::waitpid(neighbour, &neighbourStatus, 0);
    ASSERT_TRUE(WIFSIGNALED(neighbourStatus)) << "the neighbour could not start";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Entries(folders.theirs), std::vector<std::string>{"sub"});
    EXPECT_TRUE(Entries(folders.theirs + "/sub").empty());
    const std::string mine =
        std::filesystem::is_directory(std::filesystem::symlink_status(folders.out)) ? folders.out
                                                                                    : aside;
    EXPECT_GT(Entries(mine).size(), 1u);
    EXPECT_FALSE(Entries(mine + "/sub").empty());
}

}  // namespace
