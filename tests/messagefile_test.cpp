// Message files, byte for byte, and what happens when one cannot be written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <filesystem>
#include <functional>

#include "BatchReport.h"
#include "Memo.h"
#include "MessageFile.h"
#include "MessageFileTesting.h"
#include "TestFiles.h"

namespace {

const std::string kHeaderTail =
    "MIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=Windows-1251\r\n"
    "Content-Transfer-Encoding: 8bit\r\n"
    "\r\n";

std::string Header(const std::string& from, const std::string& to, const std::string& subject) {
    return "From: " + from + "\r\nReply-To: " + from + "\r\nTo: " + to + "\r\nSubject: " + subject +
           "\r\n" + kHeaderTail;
}

struct FileCase {
    const char* name;
    std::string sender, recipient, subject;
    std::string messageText;  // the message box's whole text, as a memo holds it
    std::string expected;
};

TEST(MessageFile, ExactBytes) {
    const std::string line5000(5000, 'w');
    const std::vector<FileCase> cases = {
        {"BodyHello", "a@b.cd", "x@y.z", "Hi", "Hello",
         Header("a@b.cd", "x@y.z", "Hi") + "Hello\r\n\r\n\r\n"},
        {"BodyHelloWithClosingBreak", "a@b.cd", "x@y.z", "Hi", "Hello\r\n",
         Header("a@b.cd", "x@y.z", "Hi") + "Hello\r\n\r\n\r\n"},
        {"BodyHelloWithTwoClosingBreaks", "a@b.cd", "x@y.z", "Hi", "Hello\r\n\r\n",
         Header("a@b.cd", "x@y.z", "Hi") + "Hello\r\n\r\n\r\n\r\n"},
        {"EmptyBody", "a@b.cd", "x@y.z", "Hi", "", Header("a@b.cd", "x@y.z", "Hi") + "\r\n\r\n"},
        {"EmptyValues", "", "", "", "Hello", Header("", "", "") + "Hello\r\n\r\n\r\n"},
        {"Cyrillic", "a@b.cd", "x@y.z", "Привет!"_w.Bytes(), "Текст"_w.Bytes(),
         Header("a@b.cd", "x@y.z", "\xCF\xF0\xE8\xE2\xE5\xF2\x21") +
             "\xD2\xE5\xEA\xF1\xF2\r\n\r\n\r\n"},
        {"BlanksKept", "  a@b.cd ", " x@y.z\t", " Hi ", "  Hello  ",
         Header("  a@b.cd ", " x@y.z\t", " Hi ") + "  Hello  \r\n\r\n\r\n"},
        {"LfInValueBecomesCrLf", "a\nb", "x@y.z", "S\nT", "Hello",
         Header("a\r\nb", "x@y.z", "S\r\nT") + "Hello\r\n\r\n\r\n"},
        {"CrInValueStays", "a\rb", "x\ry", "Hi", "Hello",
         Header("a\rb", "x\ry", "Hi") + "Hello\r\n\r\n\r\n"},
        {"LongBodyLineCutAt4096", "a@b.cd", "x@y.z", "Hi", line5000,
         Header("a@b.cd", "x@y.z", "Hi") + std::string(4096, 'w') + "\r\n\r\n\r\n"},
        {"LongHeaderValueWhole", line5000, "x@y.z", "Hi", "Hello",
         Header(line5000, "x@y.z", "Hi") + "Hello\r\n\r\n\r\n"},
    };
    TempDir dir;
    TComponent owner(nullptr);
    auto* memo = new TMemo(&owner);
    for (const FileCase& c : cases) {
        memo->SetTextQuietly(Text(c.messageText));
        TStringList body;
        body.Assign(memo->Lines());
        const std::string path = dir / c.name;
        const MessageFileResult result =
            WriteMessageFile(Text(path), Text(c.sender), Text(c.recipient), Text(c.subject), body);
        EXPECT_EQ(result.error, 0) << c.name;
        EXPECT_EQ(ReadBytes(path), c.expected) << c.name;
    }
}

TEST(MessageFile, NonAsciiBytesAreWrittenUnchanged) {
    std::string high;
    for (int b = 0x80; b < 0x100; ++b) {
        high += static_cast<char>(b);
    }
    TempDir dir;
    TStringList body;
    body.Add(Text(high));
    ASSERT_EQ(WriteMessageFile(Text(dir / "m"), Text(high), Text(high), Text(high), body).error, 0);
    EXPECT_EQ(ReadBytes(dir / "m"), Header(high, high, high) + high + "\r\n\r\n\r\n");
}

TEST(MessageFile, PathRule) {
    struct Row {
        const char* folder;
        int index;
        const char* path;
    };
    for (const Row row :
         {Row{"/", 0, "/MailMsg_0.msg"}, Row{"/home/u/out", 7, "/home/u/out/MailMsg_7.msg"},
          Row{"/tmp", 10, "/tmp/MailMsg_10.msg"}, Row{"/tmp/", 12, "/tmp//MailMsg_12.msg"},
          Row{"/ab", 3, "/ab/MailMsg_3.msg"}}) {
        EXPECT_EQ(MessageFilePath(Text(row.folder), row.index), Text(row.path)) << row.folder;
    }
}

TEST(MessageFile, ReplacesAnExistingFile) {
    TempDir dir;
    WriteBytes(dir / "m", std::string(10000, 'o'));
    TStringList body;
    body.Add("Hello");
    ASSERT_EQ(WriteMessageFile(Text(dir / "m"), "f", "t", "s", body).error, 0);
    EXPECT_EQ(ReadBytes(dir / "m"), Header("f", "t", "s") + "Hello\r\n\r\n\r\n");
}

TEST(MessageFile, FailuresAreReportedWithTheSystemReason) {
    TempDir dir;
    WriteBytes(dir / "plain", "x");
    WriteBytes(dir / "readonly", "keep me");
    ::chmod((dir / "readonly").c_str(), 0444);
    std::filesystem::create_directory(dir / "folder");
    WriteBytes(dir / "other", "another file of the user's");
    // Links planted under a letter's name: none is followed, whatever it leads to.
    std::filesystem::create_symlink(dir / "other", dir / "link");
    std::filesystem::create_symlink(dir / "nothing", dir / "dangling");
    std::filesystem::create_symlink(dir / "folder", dir / "folder-link");
    std::filesystem::create_symlink("/dev/full", dir / "full-link");
    struct Row {
        const char* name;
        std::string path;
        int error;
    };
    const std::vector<Row> rows = {
        {"MissingFolder", dir / "missing/MailMsg_0.msg", ENOENT},
        {"FolderPathIsAFile", dir / "plain/MailMsg_0.msg", ENOTDIR},
        {"ReadOnlyFile", dir / "readonly", EACCES},
        {"NameIsAFolder", dir / "folder", EISDIR},
        // A device is no letter: it is not opened, so even /dev/full reports no full disk.
        {"ADevice", "/dev/full", ENXIO},
        {"LinkToAFile", dir / "link", ELOOP},
        {"DanglingLink", dir / "dangling", ELOOP},
        {"LinkToAFolder", dir / "folder-link", ELOOP},
        {"LinkToADevice", dir / "full-link", ELOOP},
    };
    TStringList body;
    body.Add("Hello");
    for (const Row& row : rows) {
        const MessageFileResult result = WriteMessageFile(Text(row.path), "f", "t", "s", body);
        EXPECT_NE(result.error, 0) << row.name;
        EXPECT_EQ(result.error, row.error) << row.name;
    }
    EXPECT_EQ(ReadBytes(dir / "readonly"), "keep me");
    EXPECT_FALSE(Exists(dir / "missing"));
    EXPECT_EQ(ReadBytes(dir / "other"), "another file of the user's");
    EXPECT_FALSE(Exists(dir / "nothing"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
}

// A link among the folders above the letter is the user's own choice of folder.
TEST(MessageFile, ALinkedFolderAboveIsFollowed) {
    TempDir dir;
    std::filesystem::create_directory(dir / "real");
    std::filesystem::create_symlink(dir / "real", dir / "chosen");
    TStringList body;
    body.Add("Hello");
    ASSERT_EQ(WriteMessageFile(Text(dir / "chosen/m"), "f", "t", "s", body).error, 0);
    EXPECT_EQ(ReadBytes(dir / "real/m"), Header("f", "t", "s") + "Hello\r\n\r\n\r\n");
}

// The read-only rule is for files that were there before: a letter this open creates is
// written whole even when the umask leaves it no write bit, and gives the group and others
// nothing the umask takes from them.
TEST(MessageFile, ANewLetterIsWrittenWholeWhateverTheUmask) {
    TempDir dir;
    TStringList body;
    body.Add("Hello");
    for (const mode_t mask : {0277, 0222, 0777}) {
        const std::string path = dir / ("m" + std::to_string(mask));
        const mode_t saved = ::umask(mask);
        const MessageFileResult result = WriteMessageFile(Text(path), "f", "t", "s", body);
        ::umask(saved);
        EXPECT_EQ(result.error, 0) << mask;
        struct stat info {};
        ASSERT_EQ(::lstat(path.c_str(), &info), 0) << mask;
        EXPECT_EQ(info.st_mode & mask & 077, 0u) << std::oct << info.st_mode << " under " << mask;
        ::chmod(path.c_str(), 0600);
        EXPECT_EQ(ReadBytes(path), Header("f", "t", "s") + "Hello\r\n\r\n\r\n") << mask;
    }
}

// As an ordinary user in a shared sticky folder where another user planted things under the
// letters' names: only the user's own files and free names get letters, a file of the user's
// with a second name giving its name to a new one; nothing else is opened for writing, and
// each refusal has its reason.
TEST(MessageFile, OnlyTheUsersOwnPlainFilesGetLettersInASharedFolder) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make an ordinary user and another user's files";
    }
    constexpr uid_t kUser = 54321;
    constexpr uid_t kOther = 54322;
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    const std::string shared = dir / "shared";
    const std::string home = dir / "home";
    std::filesystem::create_directory(shared);
    std::filesystem::create_directory(home);
    ::chmod(shared.c_str(), 01777);
    ::chown(home.c_str(), kUser, kUser);
    WriteBytes(home + "/document", "the user's document");
    ::chown((home + "/document").c_str(), kUser, kUser);
    ::chmod((home + "/document").c_str(), 0660);
    const auto letter = [&](int index) {
        return shared + "/MailMsg_" + std::to_string(index) + ".msg";
    };
    const auto plant = [&](int index, const std::function<void(const std::string&)>& make,
                           uid_t owner) {
        make(letter(index));
        ::lchown(letter(index).c_str(), owner, owner);
    };
    plant(
        0, [](const std::string& path) { WriteBytes(path, "theirs"); }, kOther);
    ::chmod(letter(0).c_str(), 0666);
    plant(
        1, [](const std::string& path) { ::mkfifo(path.c_str(), 0666); }, kOther);
    plant(
        2, [](const std::string& path) { ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)); },
        kOther);
    plant(
        3,
        [&](const std::string& path) {
            std::filesystem::create_hard_link(home + "/document", path);
        },
        kUser);
    plant(
        4,
        [&](const std::string& path) { std::filesystem::create_symlink(home + "/document", path); },
        kOther);
    plant(
        5, [](const std::string& path) { WriteBytes(path, "an old letter of the user's"); }, kUser);
    const int reader = ::open(letter(1).c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);

    const int expected[] = {posixfile::kOthersFileInSharedFolder, ENXIO, ENXIO, 0, ELOOP, 0, 0};
    const int status = AsUser(kUser, kUser, [&] {
        const TextFileFolder folder{Text(shared)};
        TStringList body;
        body.Add("Hello");
        for (int i = 0; i < 7; ++i) {
            const MessageFileResult result = WriteMessageFile(folder, i, "f", "t", "s", body);
            if (result.error != expected[i]) {
                return 10 + i;
            }
        }
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the first letter that went wrong is 10 + its index";
    char got[16];
    EXPECT_EQ(::read(reader, got, sizeof got), 0);
    ::close(reader);
    EXPECT_EQ(ReadBytes(letter(0)), "theirs");
    EXPECT_EQ(ReadBytes(home + "/document"), "the user's document");
    EXPECT_TRUE(std::filesystem::is_symlink(letter(4)));
    for (const int i : {3, 5, 6}) {
        EXPECT_EQ(ReadBytes(letter(i)), Header("f", "t", "s") + "Hello\r\n\r\n\r\n") << i;
        struct stat info {};
        ASSERT_EQ(::stat(letter(i).c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, kUser) << i;
    }
}

// As an ordinary user beside a colleague, in each kind of folder, over each kind of file
// already under a letter's name: another owner's file is refused only in a sticky folder that
// others may write and that is not its owner's, as the kernel's protected_regular=2 has it,
// and replaced elsewhere; a file with other names gives its name to a new one where the folder
// allows; links and pipes are never written through. The report's reason says which.
TEST(MessageFile, ReplacesAsTheKernelProtectsSharedFolders) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make an ordinary user and a colleague";
    }
    constexpr uid_t kUser = 54351;
    constexpr uid_t kColleague = 54352;
    constexpr gid_t kTeam = 54353;
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    WriteBytes(dir / "target", "what a link leads to");

    // Column by column: the file under the letter's name.
    enum File { kOwn, kTheirs0666, kTheirs0600, kTheirsTwoNames, kOwnTwoNames, kLink, kFifo };
    const char* const files[] = {
        "own", "theirs 0666", "theirs 0600", "theirs, two names", "own, two names", "link", "FIFO"};
    const auto plant = [&](const std::string& folder, File file) {
        const std::string path = folder + "/MailMsg_" + std::to_string(file) + ".msg";
        const uid_t owner = file == kOwn || file == kOwnTwoNames ? kUser : kColleague;
        switch (file) {
            case kLink:
                std::filesystem::create_symlink(dir / "target", path);
                break;
            case kFifo:
                ::mkfifo(path.c_str(), 0666);
                break;
            default:
                WriteBytes(path, "old");
                ::chmod(path.c_str(), file == kTheirs0600 ? 0600 : 0666);
                if (file == kTheirsTwoNames || file == kOwnTwoNames) {
                    std::filesystem::create_hard_link(path, path + ".name");
                }
        }
        ::lchown(path.c_str(), owner, owner);
    };

    // An outcome: a letter under the name, owned by `owner`; or the report's reason.
    struct Outcome {
        uid_t owner;
        Text reason;
    };
    const Outcome mine{kUser, Text()};
    const Outcome others{0, "Файл принадлежит другому пользователю"_w};
    const Outcome link{0, "На месте файла символическая ссылка"_w};
    const Outcome fifo{0, "На месте файла канал или устройство"_w};
    const struct Folder {
        const char* name;
        uid_t owner;
        gid_t group;
        mode_t mode;
        Outcome outcomes[7];
    } folders[] = {
        {"own", kUser, kUser, 0755, {mine, mine, mine, mine, mine, link, fifo}},
        {"shared", 0, kTeam, 0770, {mine, mine, mine, mine, mine, link, fifo}},
        {"sticky", 0, 0, 01777, {mine, others, others, others, mine, link, fifo}},
        {"sticky-team", 0, kTeam, 01770, {mine, others, others, others, mine, link, fifo}},
        // The colleague's own sticky folder keeps the colleague's names: their file with one
        // name takes the letter in place where its permissions let the user write.
        {"colleagues",
         kColleague,
         kColleague,
         01777,
         {mine,
          {kColleague, Text()},
          {0, "Нет доступа"_w},
          {0, "У файла есть другие жёсткие ссылки"_w},
          mine,
          link,
          fifo}},
    };
    for (const Folder& folder : folders) {
        const std::string path = dir / folder.name;
        std::filesystem::create_directory(path);
        for (int file = kOwn; file <= kFifo; ++file) {
            plant(path, static_cast<File>(file));
        }
        ::chown(path.c_str(), folder.owner, folder.group);
        ::chmod(path.c_str(), folder.mode);
    }

    // The child writes each letter's error number into a pipe, for the reasons to be read here.
    int results[2];
    ASSERT_EQ(::pipe(results), 0);
    const int status = AsUser(kUser, kTeam, [&] {
        TStringList body;
        body.Add("Hello");
        for (const Folder& folder : folders) {
            const TextFileFolder opened{Text(dir / folder.name)};
            for (int file = kOwn; file <= kFifo; ++file) {
                const int error = WriteMessageFile(opened, file, "f", "t", "s", body).error;
                if (::write(results[1], &error, sizeof error) != sizeof error) {
                    return 1;
                }
            }
        }
        return 0;
    });
    ::close(results[1]);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const std::string letter = Header("f", "t", "s") + "Hello\r\n\r\n\r\n";
    for (const Folder& folder : folders) {
        for (int file = kOwn; file <= kFifo; ++file) {
            const Outcome& expected = folder.outcomes[file];
            const std::string where = std::string(folder.name) + " folder, " + files[file];
            int error = -1;
            ASSERT_EQ(::read(results[0], &error, sizeof error), sizeof error) << where;
            EXPECT_EQ(error == 0 ? Text() : FailureReason(error), expected.reason) << where;
            const std::string path =
                dir / folder.name + "/MailMsg_" + std::to_string(file) + ".msg";
            struct stat info {};
            ASSERT_EQ(::lstat(path.c_str(), &info), 0) << where;
            if (expected.reason.IsEmpty()) {
                ::chmod(path.c_str(), 0600);
                EXPECT_EQ(ReadBytes(path), letter) << where;
                EXPECT_EQ(info.st_uid, expected.owner) << where;
            } else if (S_ISREG(info.st_mode)) {
                EXPECT_EQ(ReadBytes(path), "old") << where;
            }
            if (file == kTheirsTwoNames || file == kOwnTwoNames) {
                EXPECT_EQ(ReadBytes(path + ".name"), "old") << where;
            }
        }
    }
    ::close(results[0]);
    EXPECT_EQ(ReadBytes(dir / "target"), "what a link leads to");
}

}  // namespace
