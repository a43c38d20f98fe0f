// List files: reading, writing, and a memo's load and save.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "Controls.h"
#include "ListFile.h"
#include "Memo.h"
#include "ScriptedPerson.h"
#include "TestFiles.h"

namespace {

// An open descriptor holding an exclusive lock, as a second running copy of the program would.
class OtherOpener {
  public:
    explicit OtherOpener(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY)) {
        locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ~OtherOpener() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool Locked() const { return locked_; }

  private:
    int fd_;
    bool locked_ = false;
};

// True when nothing else holds the file: every descriptor the code under test opened on it
// has been closed.
bool Unheld(const std::string& path) {
    return OtherOpener(path).Locked();
}

std::string EveryByteButBreaksAndZero() {
    std::string bytes;
    for (int b = 1; b < 256; ++b) {
        if (b != '\r' && b != '\n') {
            bytes += static_cast<char>(b);
        }
    }
    return bytes;
}

template <class E, class F>
Text MessageOf(F&& call) {
    try {
        call();
    } catch (const E& failure) {
        return failure.Message();
    } catch (...) {
        return "other failure";
    }
    return "no failure";
}

struct ReadCase {
    const char* name;
    std::string file;
    std::string text;  // as the box holds it
};

const std::vector<ReadCase>& ReadCases() {
    static const std::vector<ReadCase> cases = {
        {"Empty", "", ""},
        {"CrLfKept", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"LoneLf", "a\nb\n", "a\r\nb\r\n"},
        {"LoneCr", "a\rb\r", "a\r\nb\r\n"},
        {"LfThenCrIsTwoBreaks", "a\n\rb", "a\r\n\r\nb"},
        {"CrBeforeCrLf", "a\r\r\nb", "a\r\n\r\nb"},
        {"Mixed", "a\r\nb\nc\rd", "a\r\nb\r\nc\r\nd"},
        {"NoBreakAfterLastLine", "a\r\nb", "a\r\nb"},
        {"OnlyBreaks", "\n\n", "\r\n\r\n"},
        {"BlanksAndTabsKept", "\t a \r\n  ", "\t a \r\n  "},
        {"ZeroByteEndsTheText", std::string("ab\0cd\r\n", 7), "ab"},
        {"ZeroByteFirst", std::string("\0abc", 4), ""},
        {"CrBeforeZeroByteIsALoneCr", std::string("a\r\0\nb", 5), "a\r\n"},
        {"EveryOtherByte", EveryByteButBreaksAndZero() + "\n" + EveryByteButBreaksAndZero(),
         EveryByteButBreaksAndZero() + "\r\n" + EveryByteButBreaksAndZero()},
    };
    return cases;
}

TEST(ListFile, ReadingMakesEveryBreakCrLfAndStopsAtZero) {
    TempDir dir;
    for (const ReadCase& c : ReadCases()) {
        const std::string path = dir / c.name;
        WriteBytes(path, c.file);
        EXPECT_EQ(ReadListFile(Text(path)), c.text) << c.name;
        EXPECT_TRUE(Unheld(path)) << c.name;
    }
}

// The whole file, zero bytes and what follows them included, is what a box compares with;
// the capacity is for the text the box would take.
TEST(ListFile, TheWholeReadKeepsWhatFollowsAZeroByte) {
    TempDir dir;
    struct Case {
        std::string file;
        std::size_t capacity;
        std::string whole;
    };
    for (const Case& c : std::vector<Case>{
             {std::string("ab\0cd\n", 6), kMemoCapacity, std::string("ab\0cd\r\n", 7)},
             {std::string("a\r\0\nb", 5), kMemoCapacity, std::string("a\r\n\0\r\nb", 7)},
             {std::string("ab\0\n\n\n", 6), 6, std::string("ab\0\r\n\r\n\r\n", 9)},
             {"no zero", kMemoCapacity, "no zero"},
         }) {
        const std::string path = dir / "list";
        WriteBytes(path, c.file);
        const std::string whole = ReadWholeListFile(Text(path), c.capacity);
        EXPECT_EQ(whole, c.whole);
        EXPECT_EQ(ListText(whole), ReadListFile(Text(path), c.capacity));
        EXPECT_TRUE(Unheld(path));
    }
}

TEST(ListFile, ReadingFailures) {
    TempDir dir;
    WriteBytes(dir / "locked.txt", "text");
    WriteBytes(dir / "big.txt", "abcde");
    WriteBytes(dir / "grows.txt", "ab\n\n");
    std::filesystem::create_directory(dir / "folder");
    const Text missing = Text(dir.Path()) + "/Письмо.txt"_w;

    EXPECT_EQ(MessageOf<EFOpenError>([&] { ReadListFile(missing); }),
              Text("Cannot open file ") + missing);
    // Only a plain file holds a list: a pipe without a writer would read as an empty one, and
    // none of these is opened in a way that waits.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/null", dir / "device");
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir / "socket";
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    for (const char* name : {"folder", "pipe", "device", "socket"}) {
        EXPECT_EQ(MessageOf<EFOpenError>([&] { ReadListFile(Text(dir / name)); }),
                  Text("Cannot open file " + dir / name))
            << name;
    }
    ::close(listening);
    {
        OtherOpener other(dir / "locked.txt");
        ASSERT_TRUE(other.Locked());
        EXPECT_EQ(MessageOf<EFOpenError>([&] { ReadListFile(Text(dir / "locked.txt")); }),
                  Text("Cannot open file " + dir / "locked.txt"));
    }
    // The capacity holds for the text as the box would hold it, breaks made CR LF.
    EXPECT_EQ(ReadListFile(Text(dir / "big.txt"), 5), "abcde");
    EXPECT_EQ(MessageOf<EInvalidOperation>([&] { ReadListFile(Text(dir / "big.txt"), 4); }),
              Text("Text exceeds memo capacity"));
    EXPECT_EQ(MessageOf<EInvalidOperation>([&] { ReadListFile(Text(dir / "grows.txt"), 5); }),
              Text("Text exceeds memo capacity"));
    EXPECT_TRUE(Unheld(dir / "big.txt"));
    EXPECT_TRUE(Unheld(dir / "grows.txt"));
}

TEST(ListFile, WritingPutsExactlyTheTextInTheFile) {
    TempDir dir;
    const std::string path = dir / "list.txt";
    for (const std::string& text :
         {std::string("0123456789\r\n"), std::string("ab"), std::string(""),
          std::string("a\r\nb\r\n\r\n"), EveryByteButBreaksAndZero()}) {
        WriteListFile(Text(path), text);
        EXPECT_EQ(ReadBytes(path), text);
        EXPECT_TRUE(Unheld(path));
    }
    // No temporary file stays behind.
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"list.txt"});
}

TEST(ListFile, WritingKeepsPermissionsAndLinks) {
    TempDir dir;
    const std::string kept = dir / "kept.txt";
    WriteBytes(kept, "old");
    ::chmod(kept.c_str(), 0640);
    WriteListFile(Text(kept), "new");
    struct stat info {};
    ASSERT_EQ(::stat(kept.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    const mode_t mask = ::umask(027);
    WriteListFile(Text(dir / "fresh.txt"), "new");
    ::umask(mask);
    ASSERT_EQ(::stat((dir / "fresh.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    std::filesystem::create_symlink(kept, dir / "link.txt");
    WriteListFile(Text(dir / "link.txt"), "through the link");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.txt"));
    EXPECT_EQ(ReadBytes(kept), "through the link");
}

// Every refusal holds for root too, and leaves what was there.
TEST(ListFile, WritingFailuresLeaveTheOldFile) {
    TempDir dir;
    const std::string readOnly = dir / "read-only.txt";
    WriteBytes(readOnly, "old");
    ::chmod(readOnly.c_str(), 0444);
    const std::string locked = dir / "locked.txt";
    WriteBytes(locked, "old");
    WriteBytes(dir / "plain", "a file, not a folder");
    std::filesystem::create_directory(dir / "folder");

    struct Case {
        std::string path;
        const char* old;  // null: nothing there
    };
    OtherOpener other(locked);
    ASSERT_TRUE(other.Locked());
    for (const Case& c : std::vector<Case>{{readOnly, "old"},
                                           {locked, "old"},
                                           {dir / "plain/list.txt", nullptr},
                                           {dir / "missing/list.txt", nullptr},
                                           {dir / "folder", nullptr}}) {
        EXPECT_EQ(MessageOf<EFCreateError>([&] { WriteListFile(Text(c.path), "new"); }),
                  Text("Cannot create file " + c.path))
            << c.path;
        if (c.old) {
            EXPECT_EQ(ReadBytes(c.path), c.old) << c.path;
        }
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
    EXPECT_EQ(Entries(dir.Path()),
              (std::vector<std::string>{"folder", "locked.txt", "plain", "read-only.txt"}));
}

// A file-size limit makes the disk "full" for this process alone: a write past it fails.
TEST(ListFile, AWriteThatFailsPartwayLeavesTheOldFileWhole) {
    TempDir dir;
    const std::string path = dir / "list.txt";
    const std::string old = "the list as it was\r\n";
    WriteBytes(path, old);
    const std::string text(100000, 'x');

    const Text message = [&] {
        FileSizeLimit full(4096);
        return MessageOf<EWriteError>([&] { WriteListFile(Text(path), text); });
    }();

    EXPECT_EQ(message, Text("Stream write error"));
    EXPECT_EQ(ReadBytes(path), old);
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"list.txt"});
}

// What a replacement would break is written in place: the name keeps its links and its file.
TEST(ListFile, WritingKeepsHardAndDanglingLinks) {
    TempDir dir;
    std::filesystem::create_directory(dir / "sub");
    struct Case {
        const char* name;
        std::function<void()> plant;
        std::string saved;       // the name the save is given
        std::string written;     // where the text must land
        std::string linkedName;  // another name of it that must show the text too, or ""
    };
    const std::vector<Case> cases = {
        {"HardLink",
         [&] {
             WriteBytes(dir / "hard.txt", "old");
             std::filesystem::create_hard_link(dir / "hard.txt", dir / "sub/second.txt");
         },
         dir / "hard.txt", dir / "hard.txt", dir / "sub/second.txt"},
        {"DanglingLink",
         [&] { std::filesystem::create_symlink("sub/made.txt", dir / "dangling.txt"); },
         dir / "dangling.txt", dir / "sub/made.txt", ""},
        {"ChainOfRelativeLinks",
         [&] {
             WriteBytes(dir / "sub/end.txt", "old");
             std::filesystem::create_symlink("end.txt", dir / "sub/middle.txt");
             std::filesystem::create_symlink("sub/middle.txt", dir / "first.txt");
         },
         dir / "first.txt", dir / "sub/end.txt", ""},
    };
    for (const Case& c : cases) {
        c.plant();
        struct stat before {};
        const bool existed = ::stat(c.written.c_str(), &before) == 0;
        WriteListFile(Text(c.saved), "new text");
        EXPECT_EQ(ReadBytes(c.written), "new text") << c.name;
        if (!c.linkedName.empty()) {
            EXPECT_EQ(ReadBytes(c.linkedName), "new text") << c.name;
        }
        if (c.saved != c.written) {
            EXPECT_TRUE(std::filesystem::is_symlink(c.saved)) << c.name;
        }
        struct stat after {};
        ASSERT_EQ(::stat(c.written.c_str(), &after), 0) << c.name;
        if (existed && !c.linkedName.empty()) {
            EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
            EXPECT_EQ(after.st_nlink, 2u) << c.name;
        }
    }
    EXPECT_EQ(Entries(dir.Path()),
              (std::vector<std::string>{"dangling.txt", "first.txt", "hard.txt", "sub"}));
    EXPECT_EQ(Entries(dir / "sub"),
              (std::vector<std::string>{"end.txt", "made.txt", "middle.txt", "second.txt"}));
}

// A pipe is no file to replace: the text goes down it.
TEST(ListFile, WritingIntoAPipeWritesInPlace) {
    TempDir dir;
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    WriteListFile(Text(fifo), "a\r\nb");
    char got[16] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 4);
    EXPECT_EQ(std::string(got), "a\r\nb");
    ::close(reader);
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"pipe"});
}

// An ordinary user saves wherever the system lets them write the file, and the file keeps
// its group and mode, and its owner where it is the user's; another user's file is never
// written in place, so in a folder that lets the user replace it, it becomes the user's.
TEST(ListFile, AnOrdinaryUserSavesWhereverTheFileIsWritable) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make an ordinary user and another user's files";
    }
    constexpr uid_t kUser = 54321;
    constexpr gid_t kGroup = 54321;
    struct Case {
        const char* name;
        uid_t folderOwner;
        mode_t folderMode;
        uid_t fileOwner;
        gid_t fileGroup;
        mode_t fileMode;
        bool saved;
        uid_t ownerAfter;
    };
    const std::vector<Case> cases = {
        {"OwnFileInAFolderOfRoot", 0, 0755, kUser, kGroup, 0644, true, kUser},
        {"RootsFileTheGroupMayWrite", 0, 0777, 0, kGroup, 0664, true, kUser},
        {"OwnFileInOwnFolder", kUser, 0755, kUser, kGroup, 0640, true, kUser},
        {"RootsFileTheGroupMayNotWrite", 0, 0777, 0, kGroup, 0644, false, 0},
        {"RootsFileTheGroupMayWriteInAFolderOfRoot", 0, 0755, 0, kGroup, 0664, false, 0},
    };
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    for (const Case& c : cases) {
        const std::string folder = dir / c.name;
        const std::string file = folder + "/list.txt";
        std::filesystem::create_directory(folder);
        WriteBytes(file, "old text, longer than the new");
        ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, 0), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        ASSERT_EQ(::chown(file.c_str(), c.fileOwner, c.fileGroup), 0);
        ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);

        const int status = AsUser(kUser, kGroup, [&] {
            try {
                WriteListFile(Text(file), "new");
                return 0;
            } catch (const EFCreateError& failure) {
                return failure.Message() == Text("Cannot create file " + file) ? 1 : 3;
            } catch (...) {
                return 2;
            }
        });
        ASSERT_TRUE(WIFEXITED(status)) << c.name;
        EXPECT_EQ(WEXITSTATUS(status), c.saved ? 0 : 1) << c.name;
        EXPECT_EQ(ReadBytes(file), c.saved ? "new" : "old text, longer than the new") << c.name;
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0) << c.name;
        EXPECT_EQ(info.st_uid, c.ownerAfter) << c.name;
        EXPECT_EQ(info.st_gid, c.fileGroup) << c.name;
        EXPECT_EQ(info.st_mode & 07777, c.fileMode) << c.name;
        EXPECT_EQ(Entries(folder), std::vector<std::string>{"list.txt"}) << c.name;
    }
}

// A save that the system ends halfway (here the file-size limit's signal, as a crash or
// kill -9 would) leaves the old file whole and nothing else behind.
TEST(ListFile, ASaveKilledHalfwayLeavesNoTemporaryFile) {
    for (const bool existed : {true, false}) {
        TempDir dir;
        const std::string path = dir / "list.txt";
        if (existed) {
            WriteBytes(path, "old");
        }
        const int status = InChild([&] {
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            std::signal(SIGXFSZ, SIG_DFL);
            const rlimit limit{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            WriteListFile(Text(path), std::string(100000, 'x'));
            return 0;
        });
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
        EXPECT_EQ(Entries(dir.Path()),
                  existed ? std::vector<std::string>{"list.txt"} : std::vector<std::string>{})
            << existed;
        if (existed) {
            EXPECT_EQ(ReadBytes(path), "old");
        }
    }
}

// ---- A memo's lines

class MemoListFile : public testing::Test {
  protected:
    MemoListFile() : memo(new TMemo(&owner)) {
        memo->OnChange = [this](TObject*) { ++changes; };
    }
    QWidget* Edit() { return memo->Widget(); }
    std::string WholeText() { return memo->Lines().GetText().Bytes(); }
    // One edit and its reversal, as a person would make them: the text is as before, but
    // the box no longer holds it from the layer.
    void TypeAndErase() {
        QTest::keyClick(Edit(), Qt::Key_X);
        QTest::keyClick(Edit(), Qt::Key_Backspace);
        changes = 0;
    }

    // Answers the notices a load brings, and keeps them.
    ScriptedPerson person;
    TComponent owner{nullptr};
    TMemo* memo;
    TempDir dir;
    int changes = 0;
};

TEST_F(MemoListFile, LoadAndSaveGiveTheSameText) {
    for (const ReadCase& c : ReadCases()) {
        const std::string in = dir / (std::string(c.name) + ".in");
        const std::string out = dir / (std::string(c.name) + ".out");
        memo->SetTextQuietly("something else");
        changes = 0;
        WriteBytes(in, c.file);
        memo->Lines().LoadFromFile(Text(in));
        EXPECT_EQ(WholeText(), c.text) << c.name;
        EXPECT_EQ(memo->GetTextLen(), static_cast<int>(c.text.size())) << c.name;
        EXPECT_EQ(changes, 1) << c.name;
        memo->Lines().SaveToFile(Text(out));
        EXPECT_EQ(ReadBytes(out), c.text) << c.name;
        // The same after the person has touched the text.
        TypeAndErase();
        memo->Lines().SaveToFile(Text(out));
        EXPECT_EQ(ReadBytes(out), c.text) << c.name;
        EXPECT_EQ(WholeText(), c.text) << c.name;
        EXPECT_EQ(changes, 0) << c.name;
    }
}

TEST_F(MemoListFile, SavingAfterAnEditWritesTheEdit) {
    WriteBytes(dir / "in", "abc");
    memo->Lines().LoadFromFile(Text(dir / "in"));
    memo->SetSelStart(memo->GetTextLen());
    QTest::keyClick(Edit(), Qt::Key_Return);
    QTest::keyClicks(Edit(), "d");
    memo->Lines().SaveToFile(Text(dir / "out"));
    EXPECT_EQ(ReadBytes(dir / "out"), "abc\r\nd");
    QTest::keyClick(Edit(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(WholeText(), "abc\r\n");
}

// An equal text, however its breaks are written, leaves the box alone: no notification, the
// cursor where it was.
TEST_F(MemoListFile, EqualTextIsLeftAlone) {
    WriteBytes(dir / "same", "a\nb\r");
    for (bool typed : {false, true}) {
        memo->SetTextQuietly("a\r\nb\r\n");
        if (typed) {
            TypeAndErase();
        }
        memo->SetSelStart(1);
        changes = 0;
        memo->Lines().LoadFromFile(Text(dir / "same"));
        EXPECT_EQ(changes, 0) << typed;
        EXPECT_EQ(memo->SelStart(), 1) << typed;
        EXPECT_EQ(WholeText(), "a\r\nb\r\n") << typed;
    }
    WriteBytes(dir / "other", "a\nc\r");
    memo->Lines().LoadFromFile(Text(dir / "other"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(WholeText(), "a\r\nc\r\n");
}

// The box compares the whole file with its text before it cuts the file at a zero byte: a
// file that differs only from the zero byte on is a change, notified, though the box then
// holds the text it held.
TEST_F(MemoListFile, WhatFollowsAZeroByteCountsAsAChange) {
    struct Case {
        const char* name;
        std::string field;
        std::string file;
        int changes;
        std::string text;
        const char* notice;  // the end of the one notice; null: none
    };
    const char* bare = "Файл кончается нулевым байтом; он не загружен.";
    for (const Case& c : std::vector<Case>{
             {"Tail", "abc@de.fg", std::string("abc@de.fg\0tail", 14), 1, "abc@de.fg",
              "только до него.\nПосле него не загружены 4 байта."},
             {"BareZero", "abc@de.fg", std::string("abc@de.fg\0", 10), 1, "abc@de.fg", bare},
             {"OnlyZero", "", std::string("\0", 1), 1, "", bare},
             {"Other", "abc@de.fg", std::string("xyz\0tail", 8), 1, "xyz",
              "После него не загружены 4 байта."},
             {"OneByteAfter", "", std::string("ab\0\0", 4), 1, "ab",
              "После него не загружен 1 байт."},
             {"ManyAfter", "", std::string("ab\0twelve bytes", 15), 1, "ab",
              "После него не загружено 12 байт."},
             {"Equal", "abc@de.fg", "abc@de.fg", 0, "abc@de.fg", nullptr},
         }) {
        WriteBytes(dir / "list", c.file);
        memo->SetTextQuietly(Text(c.field));
        changes = 0;
        person.boxes.clear();
        memo->Lines().LoadFromFile(Text(dir / "list"));
        EXPECT_EQ(changes, c.changes) << c.name;
        EXPECT_EQ(WholeText(), c.text) << c.name;
        EXPECT_EQ(memo->GetTextLen(), static_cast<int>(c.text.size())) << c.name;
        ASSERT_EQ(person.boxes.size(), c.notice ? 1u : 0u) << c.name;
        if (c.notice) {
            const std::string shown = cp1251::ToUtf8(person.boxes[0].text.View());
            EXPECT_TRUE(shown.ends_with(c.notice)) << c.name << ": " << shown;
            EXPECT_EQ(person.boxes[0].caption, "Внимание!"_w) << c.name;
        }
    }
}

// The size decides before anything is read, so this sparse file costs nothing.
TEST_F(MemoListFile, AFileOverTheCapacityLeavesTheBox) {
    const std::string path = dir / "huge.txt";
    WriteBytes(path, "");
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kMemoCapacity + 1)), 0);
    memo->SetTextQuietly("kept");
    changes = 0;
    EXPECT_EQ(MessageOf<EInvalidOperation>([&] { memo->Lines().LoadFromFile(Text(path)); }),
              Text("Text exceeds memo capacity"));
    EXPECT_EQ(WholeText(), "kept");
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(Unheld(path));
}

}  // namespace
