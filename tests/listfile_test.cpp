// List files: reading, writing, and a memo's load and save.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include <gtest/gtest.h>

#include "Controls.h"
#include "ListFile.h"
#include "Memo.h"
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

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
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

TEST(ListFile, ReadingFailures) {
    TempDir dir;
    WriteBytes(dir / "locked.txt", "text");
    WriteBytes(dir / "big.txt", "abcde");
    WriteBytes(dir / "grows.txt", "ab\n\n");
    std::filesystem::create_directory(dir / "folder");
    const Text missing = Text(dir.Path()) + "/Письмо.txt"_w;

    EXPECT_EQ(MessageOf<EFOpenError>([&] { ReadListFile(missing); }),
              Text("Cannot open file ") + missing);
    EXPECT_EQ(MessageOf<EFOpenError>([&] { ReadListFile(Text(dir / "folder")); }),
              Text("Cannot open file " + dir / "folder"));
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
