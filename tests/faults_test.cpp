// What the person sees when the files under the program fail it, and that nothing is lost: one
// row per fault, through the real window and a scripted person. The faults are ones that hold
// for root too: a path through a regular file, a full small file system, a file without write
// bits, a file size limit, a symbolic link that loops.
#include <Qsci/qsciscintillabase.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QTest>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <new>
#include <thread>

#include "AllocationFaults.h"
#include "Environment.h"
#include "ListFile.h"
#include "MainWindowFixture.h"
#include "Registry.h"
#include "RegistryTesting.h"

namespace {

namespace fs = std::filesystem;

const Text kKey = "Software\\Velkor\\Applications";
const Text kFrom = "me@host.org";
const Text kSubject = "Новости"_w;
const Text kMails = "a@b.cd\r\ne@f.gh\r\ni@j.kl";
// Longer than the size limit of the full-disk rows.
const Text kMessage = Text("Здравствуйте!\r\n"_w.Bytes() + std::string(6000, 'm'));

struct Seen {
    Text text;
    Text caption;
    UINT flags = 0;
    bool applicationModal = false;
};

// The Create command's report of files it could not write.
Seen BatchFailure(int failed, const std::string& first, const Text& why) {
    return {"Не удалось создать "_w + IntToStr(failed) + " из 3 файлов.\nПервый: "_w + Text(first) +
                " (" + why + ")",
            "Ошибка!"_w, MB_OK | MB_ICONWARNING, false};
}

// The application's failure report of an exception.
Seen FailureReport(const Text& message) {
    return {message + ".", "Oxa Brevolta", MB_OK | MB_ICONERROR, true};
}

// A function, not a constant: the program's name is itself a global of another unit.
Text CounterFailure() {
    return Text("Failed to set data for '") + AppVersionName + "'";
}

class Faults;

struct Fault {
    const char* name;
    // Before start-up, so a fault of the registry meets the launch.
    std::function<void(Faults&)> arrange;
    // What the person does in the window; none for a fault met at start-up.
    std::function<void(Faults&)> act;
    // The one box the person sees; none when the text is empty.
    std::function<Seen(Faults&)> seen;
    // What must still be there, beside the fields' texts.
    std::function<void(Faults&)> kept;
};

// Names the row in test output in place of its bytes.
void PrintTo(const Fault& fault, std::ostream* out) {
    *out << fault.name;
}

class Faults : public MainWindowFixture, public testing::WithParamInterface<Fault> {
  public:
    // For the rows.
    using MainWindowFixture::config;
    using MainWindowFixture::frame;
    using MainWindowFixture::person;

    std::string Hive() const { return config / "brevolta-registry/HKEY_LOCAL_MACHINE.reg"; }
    // The names in the hive's folder, to see that no temporary file is left there.
    std::vector<std::string> HiveFolderEntries() const {
        return Entries(fs::path(Hive()).parent_path());
    }
    static std::vector<std::string> HiveFolderEntriesWhenIdle() {
        return {"HKEY_LOCAL_MACHINE.reg", "HKEY_LOCAL_MACHINE.reg.lock"};
    }
    TRegistry Machine() {
        TRegistry registry;
        registry.SetRootKey(HKEY_LOCAL_MACHINE);
        EXPECT_TRUE(registry.OpenKey(kKey, true))
            << std::strerror(RegistryTesting::LastError(registry));
        return registry;
    }
    void Create(const std::string& folder) {
        person.ConfirmFolder(folder);
        QTest::mouseClick(frame->mStart->Widget(), Qt::LeftButton);
    }
    // The person picks `path` in the file dialog that `button` opens.
    void Choose(TSpeedButton* button, const std::string& path) {
        person.fileAnswers.push_back({true, Text(path), 1});
        QTest::mouseClick(button->Widget(), Qt::LeftButton);
    }
    // The old contents of a file the person has, to see that a failure leaves them.
    void Keep(const std::string& path, const std::string& bytes, fs::perms mode = fs::perms(0644)) {
        WriteBytes(path, bytes);
        fs::permissions(path, mode);
        kept[path] = bytes;
    }

    TempDir files;
    std::map<std::string, std::string> kept;
    std::string hiveBefore;

  protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        // An earlier launch was counted: start-up greets nobody and shows only what fails.
        Machine().WriteInteger(AppVersionName, 5);
    }
};

// A launch of the real program that the file size limit kills while it writes the hive back.
void LaunchKilledWhileCounting(Faults& f) {
    // A value large enough that the hive's text is well past the limit.
    const std::string payload(20000, '\x5a');
    RegistryTesting::WriteBinaryData(f.Machine(), "Payload", payload.data(),
                                     static_cast<int>(payload.size()));
    f.hiveBefore = ReadBytes(f.Hive());
    constexpr rlim_t kLimit = 8192;
    ASSERT_GT(f.hiveBefore.size(), 4 * kLimit);

    const std::string environment[] = {"QT_QPA_PLATFORM=offscreen",
                                       "XDG_CONFIG_HOME=" + f.config.Path()};
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        for (const std::string& e : environment) {
            putenv(const_cast<char*>(e.c_str()));
        }
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{kLimit, kLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
        execl(BREVOLTA_PROGRAM, BREVOLTA_PROGRAM, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    // A launch that is not killed would wait for its person; end it after a generous while.
    bool ended = false;
    for (int i = 0; i < 6000 && !ended; ++i) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;
    // It died inside the hive's write, which it made aside, unnamed: the hive is whole and
    // nothing of the new one is left beside it.
    EXPECT_EQ(ReadBytes(f.Hive()), f.hiveBefore);
    EXPECT_EQ(f.HiveFolderEntries(), f.HiveFolderEntriesWhenIdle());
}

const Fault kFaults[] = {
    {"BatchIntoMissingFolder", nullptr, [](Faults& f) { f.Create(f.files / "gone"); },
     [](Faults& f) {
         return BatchFailure(3, f.files / "gone/MailMsg_0.msg", "Папка не найдена"_w);
     },
     nullptr},
    {"BatchIntoFolderPathThatIsAFile", nullptr,
     [](Faults& f) {
         f.Keep(f.files / "notes", "a file, not a folder");
         f.Create(f.files / "notes");
     },
     [](Faults& f) {
         return BatchFailure(3, f.files / "notes/MailMsg_0.msg", "Часть пути не папка"_w);
     },
     nullptr},
    {"BatchOverReadOnlyFile", nullptr,
     [](Faults& f) {
         f.Keep(f.files / "MailMsg_1.msg", "an earlier letter", fs::perms(0444));
         f.Create(f.files.Path());
     },
     [](Faults& f) { return BatchFailure(1, f.files / "MailMsg_1.msg", "Нет доступа"_w); },
     [](Faults& f) {
         EXPECT_TRUE(Exists(f.files / "MailMsg_0.msg"));
         EXPECT_TRUE(Exists(f.files / "MailMsg_2.msg"));
     }},
    {"BatchOntoFullDisk",
     [](Faults& f) {
         // A small memory file system, filled up: a device under the letters' names would not
         // do, as no letter is written into a device.
         const std::string disk = f.files / "disk";
         fs::create_directory(disk);
         if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
             GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
         }
         WriteBytes(disk + "/filler", std::string(64 << 10, 'f'));
     },
     [](Faults& f) {
         f.Create(f.files / "disk");
         ::umount2((f.files / "disk").c_str(), MNT_DETACH);
     },
     [](Faults& f) {
         return BatchFailure(3, f.files / "disk/MailMsg_0.msg", "Нет места на диске"_w);
     },
     nullptr},
    {"ListSaveOntoFullDisk", nullptr,
     [](Faults& f) {
         f.Keep(f.files / "message.txt", "the message saved before");
         // The disk is full for this process alone, past 4 KiB.
         FileSizeLimit fullDisk(4096);
         f.Choose(f.frame->bMessSave, f.files / "message.txt");
     },
     [](Faults&) { return FailureReport("Stream write error"); },
     [](Faults& f) {
         // The temporary file of the failed save is gone too.
         EXPECT_EQ(std::distance(fs::directory_iterator(f.files.Path()), fs::directory_iterator()),
                   1);
     }},
    {"ListSaveOverReadOnlyFile", nullptr,
     [](Faults& f) {
         f.Keep(f.files / "mails.txt", "x@y.z\r\n", fs::perms(0444));
         f.Choose(f.frame->bMailSave, f.files / "mails.txt");
     },
     [](Faults& f) { return FailureReport(Text("Cannot create file " + f.files / "mails.txt")); },
     nullptr},
    {"ListLoadOfFileThatVanishedAfterTheDialog", nullptr,
     [](Faults& f) {
         WriteBytes(f.files / "mails.txt", "x@y.z\r\n");
         f.person.fileAnswers.push_back({true, Text(f.files / "mails.txt"), 1});
         fs::remove(f.files / "mails.txt");
         QTest::mouseClick(f.frame->bMailLoad->Widget(), Qt::LeftButton);
     },
     [](Faults& f) { return FailureReport(Text("Cannot open file " + f.files / "mails.txt")); },
     nullptr},
    {"ListLoadOfDirectory", nullptr,
     [](Faults& f) {
         fs::create_directory(f.files / "letters");
         f.Choose(f.frame->bMessLoad, f.files / "letters");
     },
     [](Faults& f) { return FailureReport(Text("Cannot open file " + f.files / "letters")); },
     nullptr},
    {"ListLoadOfFileOverTheCapacity", nullptr,
     [](Faults& f) {
         // Sparse: the size is what counts, and it is refused before anything is read.
         WriteBytes(f.files / "huge.txt", "");
         ASSERT_EQ(::truncate((f.files / "huge.txt").c_str(), off_t(kMemoCapacity + 1)), 0);
         f.Choose(f.frame->bMailLoad, f.files / "huge.txt");
     },
     [](Faults&) { return FailureReport("Text exceeds memo capacity"); }, nullptr},
    {"OutOfMemoryInsideTheTextBox", nullptr,
     [](Faults& f) {
         // As text typed through an input method that runs out of memory inside the box's
         // own handling, a commit of more than memory holds for one. Not a plain key: Qt's
         // key delivery keeps a guard of its own that an exception passing through it leaks,
         // which the leak check would report against the test.
         struct OutOfMemory : QObject {
             bool eventFilter(QObject*, QEvent* event) override {
                 if (event->type() == QEvent::InputMethod) {
                     throw std::bad_alloc();
                 }
                 return false;
             }
         } filter;
         QWidget* box = f.frame->Message->Widget();
         box->installEventFilter(&filter);
         QInputMethodEvent typed;
         typed.setCommitString(QStringLiteral("x"));
         QCoreApplication::sendEvent(box, &typed);
         box->removeEventFilter(&filter);
     },
     [](Faults&) { return FailureReport("Out of memory"); }, nullptr},
    {"HiveUnreadable",
     [](Faults& f) {
         fs::remove(f.Hive());
         fs::create_symlink(fs::path(f.Hive()).filename(), f.Hive());  // a loop
     },
     nullptr, [](Faults&) { return FailureReport(CounterFailure()); },
     [](Faults& f) { EXPECT_EQ(fs::read_symlink(f.Hive()), fs::path(f.Hive()).filename()); }},
    {"HiveBroken",
     [](Faults& f) {
         // Cut short inside the counter's name, as an editor might leave it.
         std::string text = ReadBytes(f.Hive());
         text = text.substr(0, text.find("=dword:") - 4) + "\n";
         f.Keep(f.Hive(), text, fs::perms(0600));
     },
     nullptr, [](Faults&) { return FailureReport(CounterFailure()); }, nullptr},
    {"HiveInAFolderThatCannotBeCreated",
     [](Faults& f) {
         f.Keep(f.config / "settings", "a file where the folder must go");
         setenv("XDG_CONFIG_HOME", (f.config / "settings").c_str(), 1);
     },
     nullptr, [](Faults&) { return FailureReport(CounterFailure()); }, nullptr},
    {"HiveWriteKilledPartWay", LaunchKilledWhileCounting, nullptr, [](Faults&) { return Seen{}; },
     [](Faults& f) {
         // The copy kept beside the new count goes once the count reaches the disk, after the
         // window's first paint; a registry read here would hold the hive's lock against it.
         QTest::qWaitFor([&] { return f.HiveFolderEntries() == f.HiveFolderEntriesWhenIdle(); },
                         10000);
         // The next launch counts on from the old hive, which lost nothing.
         TRegistry registry = f.Machine();
         EXPECT_EQ(registry.ReadInteger(AppVersionName), 6);
         std::string text = ReadBytes(f.Hive());
         EXPECT_EQ(text.replace(text.find("dword:00000006"), 14, "dword:00000005"), f.hiveBefore);
         EXPECT_EQ(f.HiveFolderEntries(), f.HiveFolderEntriesWhenIdle());
     }},
};

TEST_P(Faults, Row) {
    const Fault& fault = GetParam();
    if (fault.arrange) {
        fault.arrange(*this);
        if (HasFatalFailure() || IsSkipped()) {
            return;
        }
    }
    CreateWindow();
    frame->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame->Widget()));
    SetFields(kFrom, kSubject, kMails, kMessage);
    frame->CheckInputs();
    if (fault.act) {
        fault.act(*this);
    }

    const Seen seen = fault.seen(*this);
    if (seen.text.IsEmpty()) {
        EXPECT_TRUE(person.boxes.empty()) << person.boxes.front().text.Bytes();
    } else {
        ASSERT_EQ(person.boxes.size(), 1u);
        const MessageBoxRequest& box = person.boxes[0];
        EXPECT_EQ(box.text, seen.text);
        EXPECT_EQ(box.caption, seen.caption);
        EXPECT_EQ(box.flags, seen.flags);
        EXPECT_EQ(box.applicationModal, seen.applicationModal);
    }

    // Nothing the person typed is gone, and it can still be saved.
    EXPECT_EQ(frame->From->GetText(), kFrom);
    EXPECT_EQ(frame->Subject->GetText(), kSubject);
    EXPECT_EQ(frame->Mails->Lines().GetText(), kMails);
    EXPECT_EQ(frame->Message->Lines().GetText(), kMessage);
    EXPECT_TRUE(frame->bMessSave->Enabled()) << "bMessSave";
    EXPECT_TRUE(frame->bMailSave->Enabled()) << "bMailSave";
    for (const auto& [path, bytes] : kept) {
        EXPECT_EQ(ReadBytes(path), bytes) << path;
    }
    if (fault.kept) {
        fault.kept(*this);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Faults, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<Fault>& info) { return info.param.name; });

// ---- Memory that runs out inside a load or a paste, at each allocation in turn

class OutOfMemory : public MainWindowFixture {
  protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(CreateShownWindow());
    }

    static QsciScintillaBase* Component(TMemo* memo) {
        return static_cast<QsciScintillaBase*>(memo->Widget());
    }
    // The text the box's component shows, in the code page.
    static std::string Shown(TMemo* memo) {
        QsciScintillaBase* box = Component(memo);
        const char* utf8 = reinterpret_cast<const char*>(
            box->SendScintilla(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
        std::string text;
        EXPECT_TRUE(cp1251::FromUtf8(
            std::string_view(utf8, box->SendScintilla(QsciScintillaBase::SCI_GETLENGTH)), text));
        return text;
    }
    static void Key(TMemo* memo, Qt::Key key, const QString& text,
                    Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QCoreApplication::sendEvent(memo->Widget(), &press);
    }

    // The box shows what it holds, a save writes it, its count is right, its lines are the
    // text's, and it takes a key at the end as any box would.
    void ExpectWhole(TMemo* memo) {
        const std::string shown = Shown(memo);
        EXPECT_EQ(memo->Lines().GetText().Bytes(), shown);
        EXPECT_EQ(memo->GetTextLen(), static_cast<int>(shown.size()));
        std::size_t breaks = 0;
        for (std::size_t at = 0; (at = shown.find("\r\n", at)) != std::string::npos; at += 2) {
            ++breaks;
        }
        EXPECT_EQ(Component(memo)->SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT),
                  static_cast<long>(breaks + 1));
        memo->Lines().SaveToFile(Text(files / "saved.txt"));
        EXPECT_EQ(ReadListFile(Text(files / "saved.txt")), shown);
        memo->SetSelStart(memo->GetTextLen());
        Key(memo, Qt::Key_Z, QStringLiteral("z"));
        EXPECT_EQ(Shown(memo), shown + "z");
        EXPECT_EQ(memo->Lines().GetText().Bytes(), shown + "z");
        EXPECT_EQ(memo->GetTextLen(), static_cast<int>(shown.size() + 1));
    }

    TempDir files;
};

TEST_F(OutOfMemory, AtEachStepOfALoadOrAPasteTheBoxStaysWhole) {
    // The box's own text, typed into so the component holds it alone.
    const std::string before = "Здравствуйте!\r\nСписок:"_w.Bytes();
    std::string lines;
    for (int i = 0; i < 3000; ++i) {
        lines += "строка "_w.Bytes() + std::to_string(i) + "\r\n";
    }
    WriteBytes(files / "utf8.txt", cp1251::ToUtf8(lines));
    WriteBytes(files / "cp1251.txt", lines);
    struct Step {
        const char* name;
        std::function<void(TMemo*)> act;
        std::string after;
    };
    const std::vector<Step> steps = {
        {"load of a UTF-8 file",
         [&](TMemo* memo) { memo->Lines().LoadFromFile(Text(files / "utf8.txt")); }, lines},
        {"load of a Windows-1251 file",
         [&](TMemo* memo) { memo->Lines().LoadFromFile(Text(files / "cp1251.txt")); }, lines},
        // Straight to the box, past Qt's delivery, which keeps a guard of its own that the
        // failure would leak.
        {"paste of many lines",
         [&](TMemo* memo) {
             QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
             static_cast<QObject*>(memo->Widget())->event(&press);
         },
         before + lines},
    };
    TMemo* memo = frame->Message;
    UnderLocale("C", [&] {
        for (const Step& step : steps) {
            QApplication::clipboard()->setText(QString::fromStdString(cp1251::ToUtf8(lines)));
            bool failed = true;
            for (long n = 1; failed; ++n) {
                SCOPED_TRACE(std::string(step.name) + ", allocation " + std::to_string(n));
                memo->SetTextQuietly(Text(before + "x"));
                memo->SetSelStart(memo->GetTextLen());
                Key(memo, Qt::Key_Backspace, QStringLiteral("\b"));
                ASSERT_EQ(Shown(memo), before);
                person.boxes.clear();
                try {
                    AllocationFault fault(n);
                    step.act(memo);
                    failed = fault.Happened();
                } catch (const std::bad_alloc&) {
                    failed = true;
                } catch (const EOutOfMemory&) {
                    failed = true;
                }
                const std::string shown = Shown(memo);
                // All or nothing: a load or paste that failed left the box as it was, or
                // failed only after the text had gone in (in the change notification).
                if (failed) {
                    EXPECT_TRUE(shown == before || shown == step.after) << shown;
                } else {
                    EXPECT_EQ(shown, step.after);
                }
                ExpectWhole(memo);
                if (HasFailure()) {
                    return;
                }
            }
        }
    });
}

// The file dialog reads the folder in a thread where a failed allocation would end the
// program: without room to work in, it does not open, and the failure report says so.
TEST_F(OutOfMemory, AFileDialogWithoutRoomDoesNotOpen) {
    // The allocations before the dialog's own fail as plain ones; the room for the dialog
    // fails as the class library's.
    bool refused = false;
    for (long n = 1; !refused && n < 1000; ++n) {
        try {
            AllocationFault fault(n);
            frame->SaveDialog->Execute();
            break;
        } catch (const std::bad_alloc&) {
        } catch (const EOutOfMemory&) {
            refused = true;
        }
    }
    EXPECT_TRUE(refused);
    EXPECT_TRUE(person.fileDialogs.empty());
    // With room again it opens.
    person.fileAnswers.push_back({false, Text(), 1});
    EXPECT_FALSE(frame->SaveDialog->Execute());
    EXPECT_EQ(person.fileDialogs.size(), 1u);
}

// Where the address space is capped, the dialog's folder reader needs room to map, which the
// heap's trial does not show: the dialog opens on the address reserve when everything else
// has run out, and refuses to open while that reserve could not be taken back.
TEST_F(OutOfMemory, AFileDialogOpensOnTheAddressReserveOnly) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not run under a capped address space";
#endif
    constexpr std::size_t kRoom = std::size_t{32} << 20;
    auto mapped = [](std::size_t size) {
        void* block =
            ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return block == MAP_FAILED ? nullptr : block;
    };
    auto canMap = [&](std::size_t size) {
        void* block = mapped(size);
        if (block) {
            ::munmap(block, size);
        }
        return block != nullptr;
    };
    long used = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0) {
            used = std::stol(line.substr(7)) * 1024;
        }
    }
    ASSERT_GT(used, 0);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &saved), 0);
    // A little over what is mapped now, for the bookkeeping of the steps below.
    const rlimit capped{static_cast<rlim_t>(used) + (std::size_t{4} << 20), saved.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &capped), 0);
    void* hog = nullptr;
    bool roomInDialog = false;
    bool roomOutside = canMap(kRoom);
    person.fileAnswers.push_back({false, Text(), 1});
    person.whileFileDialogOpen = [&](const FileDialogRequest&) {
        roomInDialog = canMap(kRoom);
        // What a folder reader might keep: the reserve cannot be taken back after it.
        hog = mapped(std::size_t{60} << 20);
    };
    const bool firstOpened = !frame->SaveDialog->Execute() && person.fileDialogs.size() == 1;
    person.whileFileDialogOpen = nullptr;
    bool refused = false;
    try {
        frame->SaveDialog->Execute();
    } catch (const EOutOfMemory&) {
        refused = true;
    }
    const std::size_t shownWhileRefused = person.fileDialogs.size();
    if (hog) {
        ::munmap(hog, std::size_t{60} << 20);
    }
    person.fileAnswers.push_back({false, Text(), 1});
    const bool reopened = !frame->SaveDialog->Execute() && person.fileDialogs.size() == 2;
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &saved), 0);
    EXPECT_FALSE(roomOutside);
    EXPECT_TRUE(firstOpened);
    EXPECT_TRUE(roomInDialog);
    EXPECT_NE(hog, nullptr);
    EXPECT_TRUE(refused);
    EXPECT_EQ(shownWhileRefused, 1u);
    EXPECT_TRUE(reopened);
}

}  // namespace
