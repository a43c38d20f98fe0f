// The Create command against a scripted person.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QEvent>
#include <QProgressBar>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <utility>

#include "MainWindowFixture.h"

namespace {

class LetterBatch : public MainWindowFixture {
  protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        CreateWindow();
        person.boxes.clear();
        auto* bar = qobject_cast<QProgressBar*>(frame->Progress->Widget());
        QObject::connect(bar, &QProgressBar::valueChanged,
                         [this](int value) { positions.push_back(value); });
    }

    void Create() { frame->mStartClick(frame->mStart); }

    enum class Inputs { kOpen, kLocked };
    // Checks every input control on its own, so that a failure names the one that is wrong:
    // locked, the fields are read-only and grey and the commands that change them are off.
    void ExpectInputs(Inputs inputs) const {
        const bool locked = inputs == Inputs::kLocked;
        const struct {
            const char* name;
            TCustomEdit* field;
        } fields[] = {
            {"From", frame->From},
            {"Subject", frame->Subject},
            {"Mails", frame->Mails},
            {"Message", frame->Message},
        };
        for (const auto& field : fields) {
            EXPECT_EQ(field.field->ReadOnly(), locked) << field.name << " read-only";
            if (locked) {
                EXPECT_EQ(field.field->Font().Color(), clGrayText) << field.name << " grey";
            }
        }
        ExpectEnabled(!locked, {{"bMessLoad", frame->bMessLoad->Enabled()},
                                {"bMailLoad", frame->bMailLoad->Enabled()},
                                {"mmLoad", frame->mmLoad->Enabled()},
                                {"msLoad", frame->msLoad->Enabled()},
                                {"mStart", frame->mStart->Enabled()}});
    }

    struct Command {
        const char* name;
        bool enabled;
    };
    static void ExpectEnabled(bool enabled, std::initializer_list<Command> commands) {
        for (const Command& command : commands) {
            EXPECT_EQ(command.enabled, enabled) << command.name << " enabled";
        }
    }

    TempDir out;
    std::vector<int> positions;
};

TEST_F(LetterBatch, EmptyRecipientListDoesNothing) {
    SetFields("me@host.org", "S", "", "Body");
    Create();
    EXPECT_TRUE(person.browses.empty());
    EXPECT_TRUE(person.boxes.empty());
    EXPECT_EQ(frame->Progress->Max(), 100);
    EXPECT_TRUE(positions.empty());
    ExpectInputs(Inputs::kOpen);
}

TEST_F(LetterBatch, CancelReportsAndAsksAgainNextTime) {
    SetFields("me@host.org", "S", "a@b.c\r\nd@e.f\r\ng@h.i", "Body");
    person.CancelFolder();
    Create();
    ASSERT_EQ(person.boxes.size(), 1u);
    EXPECT_EQ(person.boxes[0].text, "Создание файлов отменено!"_w);
    EXPECT_EQ(person.boxes[0].caption, "Процесс прерван!"_w);
    EXPECT_EQ(person.boxes[0].flags, MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(person.boxes[0].owner, nullptr);
    EXPECT_EQ(frame->Progress->Max(), 3);
    EXPECT_EQ(frame->Progress->Position(), 0);
    ExpectInputs(Inputs::kOpen);
    EXPECT_EQ(LettersCreated, 0);

    person.ConfirmFolder(out.Path());
    Create();
    EXPECT_EQ(person.browses.size(), 2u);
    EXPECT_TRUE(Exists(out / "MailMsg_2.msg"));
}

TEST_F(LetterBatch, ThreeRecipientsWithProgressAndLock) {
    SetFields("me@host.org", "Subj", "a@b.c\r\nd@e.f\r\ng@h.i\r\n", "Hello");
    person.ConfirmFolder(out.Path());
    Create();
    ASSERT_EQ(person.browses.size(), 1u);
    EXPECT_EQ(person.browses[0].request.flags, 0x0001u);
    EXPECT_EQ(person.browses[0].request.title, "Укажите каталог для создания набора писем..."_w);
    // The bar starts at 0 already, so Qt reports only the moves.
    EXPECT_EQ(positions, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(frame->Progress->Max(), 3);
    EXPECT_EQ(frame->Progress->Position(), 3);
    const char* recipients[] = {"a@b.c", "d@e.f", "g@h.i"};
    for (int i = 0; i < 3; ++i) {
        const std::string file = ReadBytes(out / ("MailMsg_" + std::to_string(i) + ".msg"));
        EXPECT_NE(file.find(std::string("\r\nTo: ") + recipients[i] + "\r\n"), std::string::npos);
    }
    EXPECT_FALSE(Exists(out / "MailMsg_3.msg"));
    ASSERT_EQ(person.boxes.size(), 1u);
    EXPECT_EQ(person.boxes[0].text, "Файлы успешно созданы!"_w);
    EXPECT_EQ(person.boxes[0].caption, "Готово!"_w);
    EXPECT_EQ(person.boxes[0].flags, MB_OK | MB_ICONWARNING);
    EXPECT_EQ(LettersCreated, 1);
    ExpectInputs(Inputs::kLocked);
    // What reads or leaves the fields stays on.
    ExpectEnabled(true, {{"bMessSave", frame->bMessSave->Enabled()},
                         {"bMailSave", frame->bMailSave->Enabled()},
                         {"msSave", frame->msSave->Enabled()},
                         {"mmSave", frame->mmSave->Enabled()},
                         {"msSelectAll", frame->msSelectAll->Enabled()},
                         {"mmSelectAll", frame->mmSelectAll->Enabled()},
                         {"mQuit", frame->mQuit->Enabled()}});
    // Nothing enables the button again.
    frame->CheckInputs();
    EXPECT_FALSE(frame->mStart->Enabled());
}

TEST_F(LetterBatch, PositionsStartFromZeroWhenTheBarHasMoved) {
    SetFields("me@host.org", "Subj", "a@b.c\r\nd@e.f\r\ng@h.i", "Hello");
    frame->Progress->SetPosition(50);
    positions.clear();
    person.ConfirmFolder(out.Path());
    Create();
    EXPECT_EQ(positions, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(LetterBatch, BlankLinesGiveFilesWithAnEmptyRecipient) {
    SetFields("me@host.org", "Subj", "a@b.c\r\n\r\ng@h.i\r\n\r\n", "Hello");
    person.ConfirmFolder(out.Path());
    Create();
    EXPECT_NE(ReadBytes(out / "MailMsg_1.msg").find("\r\nTo: \r\n"), std::string::npos);
    EXPECT_NE(ReadBytes(out / "MailMsg_2.msg").find("\r\nTo: g@h.i\r\n"), std::string::npos);
    EXPECT_NE(ReadBytes(out / "MailMsg_3.msg").find("\r\nTo: \r\n"), std::string::npos);
    EXPECT_FALSE(Exists(out / "MailMsg_4.msg"));
}

TEST_F(LetterBatch, FilesThatCannotBeWrittenAreReported) {
    SetFields("me@host.org", "Subj", "a\r\nb\r\nc\r\nd", "Hello");
    WriteBytes(out / "MailMsg_1.msg", "old");
    ::chmod((out / "MailMsg_1.msg").c_str(), 0444);
    std::filesystem::create_directory(out / "MailMsg_3.msg");
    person.ConfirmFolder(out.Path());
    Create();
    EXPECT_TRUE(Exists(out / "MailMsg_0.msg"));
    EXPECT_EQ(ReadBytes(out / "MailMsg_1.msg"), "old");
    EXPECT_TRUE(Exists(out / "MailMsg_2.msg"));
    ASSERT_EQ(person.boxes.size(), 1u);
    EXPECT_EQ(person.boxes[0].caption, "Ошибка!"_w);
    EXPECT_EQ(person.boxes[0].flags, MB_OK | MB_ICONWARNING);
    EXPECT_EQ(person.boxes[0].owner, nullptr);
    EXPECT_EQ(person.boxes[0].text, "Не удалось создать 2 из 4 файлов.\nПервый: "_w +
                                        Text(out.Path()) + "/MailMsg_1.msg (Нет доступа)"_w);
    EXPECT_EQ(LettersCreated, 1);
    ExpectInputs(Inputs::kLocked);
    EXPECT_EQ(frame->Progress->Position(), 4);
}

// A link planted under a letter's name fails that letter, whatever the umask makes of the
// others; the file it leads to keeps its text.
TEST_F(LetterBatch, APlantedLinkIsAFailureAndNewLettersAreWhole) {
    SetFields("me@host.org", "Subj", "a@b.c\r\nd@e.f\r\ng@h.i", "Hello");
    TempDir elsewhere;
    WriteBytes(elsewhere / "notes.txt", "mine");
    std::filesystem::create_symlink(elsewhere / "notes.txt", out / "MailMsg_1.msg");
    person.ConfirmFolder(out.Path());
    const mode_t mask = ::umask(0277);
    Create();
    ::umask(mask);
    EXPECT_EQ(ReadBytes(elsewhere / "notes.txt"), "mine");
    EXPECT_TRUE(std::filesystem::is_symlink(out / "MailMsg_1.msg"));
    for (const char* name : {"MailMsg_0.msg", "MailMsg_2.msg"}) {
        ::chmod((out / name).c_str(), 0600);
        EXPECT_TRUE(ReadBytes(out / name).ends_with("\r\nHello\r\n\r\n\r\n")) << name;
    }
    ASSERT_EQ(person.boxes.size(), 1u);
    // The reason's wording is the report's own business; the count and the name are this
    // test's.
    const Text head =
        "Не удалось создать 1 из 3 файлов.\nПервый: "_w + Text(out.Path()) + "/MailMsg_1.msg (";
    EXPECT_EQ(Text(person.boxes[0].text.View().substr(0, head.View().size())), head)
        << person.boxes[0].text.Bytes();
}

// A pipe under a letter's name is no letter: it gets no byte, and the report names it with
// its reason. A second hard link to a document gives its name to a new letter, and the
// document keeps its text.
TEST_F(LetterBatch, APipeIsAFailureWithItsReasonAndAHardLinkGivesItsName) {
    SetFields("me@host.org", "Subj", "a@b.c\r\nd@e.f\r\ng@h.i\r\nj@k.l", "Hello");
    ASSERT_EQ(::mkfifo((out / "MailMsg_1.msg").c_str(), 0666), 0);
    const int reader = ::open((out / "MailMsg_1.msg").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    TempDir elsewhere;
    WriteBytes(elsewhere / "document.txt", "a document of the user's");
    std::filesystem::create_hard_link(elsewhere / "document.txt", out / "MailMsg_2.msg");
    person.ConfirmFolder(out.Path());
    Create();
    char got[16];
    EXPECT_EQ(::read(reader, got, sizeof got), 0);
    ::close(reader);
    EXPECT_EQ(ReadBytes(elsewhere / "document.txt"), "a document of the user's");
    EXPECT_TRUE(ReadBytes(out / "MailMsg_2.msg").ends_with("\r\nHello\r\n\r\n\r\n"));
    EXPECT_TRUE(Exists(out / "MailMsg_3.msg"));
    ASSERT_EQ(person.boxes.size(), 1u);
    EXPECT_EQ(person.boxes[0].text, "Не удалось создать 1 из 4 файлов.\nПервый: "_w +
                                        Text(out.Path()) +
                                        "/MailMsg_1.msg (На месте файла канал или устройство)"_w);
}

// The chosen folder is renamed away between two letters and a link to another folder of the
// user's put in its place: every letter still goes into the folder chosen, and the other
// folder's file of a letter's name keeps its text.
TEST_F(LetterBatch, AFolderSwappedDuringTheBatchKeepsItsLetters) {
    SetFields("me@host.org", "Subj", "a\r\nb\r\nc\r\nd\r\ne", "Hello");
    std::filesystem::create_directory(out / "chosen");
    TempDir documents;
    WriteBytes(documents / "MailMsg_3.msg", "a document of the user's");
    // The bar moves to each letter before it is written, so this runs between letters 1 and 2.
    QObject swapper;
    auto* bar = qobject_cast<QProgressBar*>(frame->Progress->Widget());
    QObject::connect(bar, &QProgressBar::valueChanged, &swapper, [&](int value) {
        if (value == 2) {
            std::filesystem::rename(out / "chosen", out / "moved");
            std::filesystem::create_directory_symlink(documents.Path(), out / "chosen");
        }
    });
    person.ConfirmFolder(out / "chosen");
    Create();
    ASSERT_TRUE(std::filesystem::is_symlink(out / "chosen"));
    EXPECT_EQ(Entries(documents.Path()), std::vector<std::string>{"MailMsg_3.msg"});
    EXPECT_EQ(ReadBytes(documents / "MailMsg_3.msg"), "a document of the user's");
    EXPECT_EQ(Entries(out / "moved"),
              (std::vector<std::string>{"MailMsg_0.msg", "MailMsg_1.msg", "MailMsg_2.msg",
                                        "MailMsg_3.msg", "MailMsg_4.msg"}));
    ASSERT_EQ(person.boxes.size(), 1u);
    EXPECT_EQ(person.boxes[0].text, "Файлы успешно созданы!"_w);
}

// Runs `filter` on the events `watched` gets while it lives.
class EventWatch : public QObject {
  public:
    EventWatch(QObject* watched, std::function<void(QEvent*)> filter) : filter_(std::move(filter)) {
        watched->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        filter_(event);
        return false;
    }

  private:
    std::function<void(QEvent*)> filter_;
};

// In a team folder, a neighbour's process swaps the chosen folder for a link to a folder of
// theirs in the moment after the pick and before the batch writes: every letter still goes
// into the folder that was picked, none to the neighbour.
TEST_F(LetterBatch, AFolderSwappedAfterThePickKeepsItsLetters) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to be the neighbour";
    }
    constexpr uid_t kNeighbour = 54362;
    constexpr gid_t kTeam = 54363;
    ::chmod(out.Path().c_str(), 0755);
    const std::string team = out / "team";
    const std::string theirs = out / "theirs";
    std::filesystem::create_directory(team);
    std::filesystem::create_directory(team + "/chosen");
    std::filesystem::create_directory(theirs);
    ::chown(team.c_str(), 0, kTeam);
    ::chmod(team.c_str(), 0770);
    ::chown(theirs.c_str(), kNeighbour, kNeighbour);
    ::chmod(theirs.c_str(), 0777);

    int go[2];
    int done[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t neighbour = ::fork();
    ASSERT_GE(neighbour, 0);
    if (neighbour == 0) {
        char byte = 0;
        const bool swapped = ::setgroups(1, &kTeam) == 0 && ::setresgid(kTeam, kTeam, kTeam) == 0 &&
                             ::setresuid(kNeighbour, kNeighbour, kNeighbour) == 0 &&
                             ::read(go[0], &byte, 1) == 1 &&
                             ::rename((team + "/chosen").c_str(), (team + "/moved").c_str()) == 0 &&
                             ::symlink(theirs.c_str(), (team + "/chosen").c_str()) == 0;
        byte = swapped ? 'y' : 'n';
        ::_exit(::write(done[1], &byte, 1) == 1 && swapped ? 0 : 1);
    }
    // The inputs are locked right after the pick, before the first letter.
    bool asked = false;
    const EventWatch watch(frame->From->Widget(), [&](QEvent* event) {
        if (event->type() == QEvent::ReadOnlyChange && !asked) {
            asked = true;
            char byte = 'g';
            if (::write(go[1], &byte, 1) == 1) {
                ::read(done[0], &byte, 1);
            }
        }
    });
    SetFields("me@host.org", "Subj", "a@b.c\r\nd@e.f\r\ng@h.i", "Hello");
    person.ConfirmFolder(team + "/chosen");
    Create();
    int status = 0;
    ::waitpid(neighbour, &status, 0);
    for (const int fd : {go[0], go[1], done[0], done[1]}) {
        ::close(fd);
    }
    ASSERT_TRUE(asked);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the neighbour's swap failed";
    EXPECT_TRUE(Entries(theirs).empty());
    EXPECT_EQ(Entries(team + "/moved"),
              (std::vector<std::string>{"MailMsg_0.msg", "MailMsg_1.msg", "MailMsg_2.msg"}));
    ASSERT_EQ(person.boxes.size(), 1u);
    EXPECT_EQ(person.boxes[0].text, "Файлы успешно созданы!"_w);
}

TEST_F(LetterBatch, AFolderThatIsMissingFailsEveryFile) {
    SetFields("me@host.org", "Subj", "a@b.c", "Hello");
    person.ConfirmFolder(out / "gone");
    Create();
    ASSERT_EQ(person.boxes.size(), 1u);
    EXPECT_EQ(person.boxes[0].text, "Не удалось создать 1 из 1 файла.\nПервый: "_w +
                                        Text(out.Path()) +
                                        "/gone/MailMsg_0.msg (Папка не найдена)"_w);
}

// Above 65,535 recipients the bar still shows the true fraction done.
TEST_F(LetterBatch, ProgressHoldsForLargeCounts) {
    std::string mails;
    for (int i = 0; i < 70000; ++i) {
        mails += "r\r\n";
    }
    SetFields("me@host.org", "Subj", Text(mails), "Hello");
    WriteBytes(out / "file", "");
    person.ConfirmFolder(out / "file");  // every open fails at once: the run stays quick
    Create();
    EXPECT_EQ(frame->Progress->Max(), 70000);
    EXPECT_EQ(frame->Progress->Position(), 70000);
    ASSERT_FALSE(positions.empty());
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
    EXPECT_GT(positions.size(), 100u);
    EXPECT_EQ(positions.back(), 70000);
}

}  // namespace
