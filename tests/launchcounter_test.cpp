// The launch counter and the welcome message, through the real main window.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QApplication>
#include <QTest>
#include <QWidget>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "HiveStore.h"
#include "HiveStoreTesting.h"

#include "ApplicationTesting.h"
#include "BrevoltaIdentity.h"
#include "MainWindowFixture.h"
#include "Registry.h"
#include "RegistryTesting.h"

namespace {

const Text kKey = "Software\\Velkor\\Applications";
const Text kWelcomeCaption = "Вас приветствует Oxa Brevolta!"_w;

class LaunchCounter : public MainWindowFixture {
  protected:
    TRegistry Machine() {
        TRegistry registry;
        registry.SetRootKey(HKEY_LOCAL_MACHINE);
        EXPECT_TRUE(registry.OpenKey(kKey, true));
        return registry;
    }
    void Store(int count) { Machine().WriteInteger(AppVersionName, count); }
    int Stored() { return Machine().ReadInteger(AppVersionName); }

    // One launch as start-up makes it; tells what the person saw.
    void Launch() {
        person.boxes.clear();
        welcomeBeforeWindow = false;
        person.whileBoxOpen = [this](const MessageBoxRequest& box) {
            if (box.caption == kWelcomeCaption) {
                welcomeBeforeWindow = MainFrame && !MainFrame->Widget()->isVisible();
            }
        };
        CreateWindow();
        EXPECT_EQ(frame->Caption(), AppVersionName);
        app.reset();
        app = std::make_unique<TApplication>(kBrevolta);
        app->SetTitle("Oxa Brevolta");
    }
    int Welcomes() const {
        int n = 0;
        for (const MessageBoxRequest& box : person.boxes) {
            n += box.caption == kWelcomeCaption;
        }
        return n;
    }

    bool welcomeBeforeWindow = false;
    int lock = -1;
};

TEST_F(LaunchCounter, FirstLaunchGreetsOnceAndCountsOne) {
    Launch();
    ASSERT_EQ(person.boxes.size(), 1u);
    const MessageBoxRequest& box = person.boxes[0];
    EXPECT_EQ(box.caption, kWelcomeCaption);
    EXPECT_EQ(box.flags, MB_OK | MB_ICONINFORMATION);
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_TRUE(welcomeBeforeWindow);
    const Text expected =
        "Добро пожаловать в программу Oxa Brevolta!\n"
        "С её помощью Вы сможете создать каскад писем (MSG файлов)\n"
        "с одинаковым содержанием, но разными получателями!\n"
        "После их создания просто импортируйте их в Ваш почтовый менеджер...\n"
        "\n"
        "Спасибо за внимание к моей программе.\n"
        "Пишите письма на "_w +
        Text(BREVOLTA_TEST_CONTACT_EMAIL) + " и заходите на сайт "_w + Text(BREVOLTA_TEST_WEB_SITE);
    EXPECT_EQ(box.text, expected);
    EXPECT_EQ(Stored(), 1);

    Launch();
    EXPECT_EQ(Welcomes(), 0);
    EXPECT_EQ(Stored(), 2);
}

TEST_F(LaunchCounter, LaterLaunchesCountOnWithoutGreeting) {
    struct Row {
        int stored, next;
    };
    for (const Row row : {Row{0, 1}, Row{41, 42}, Row{2147483647, -2147483647 - 1}, Row{-1, 0}}) {
        Store(row.stored);
        Launch();
        EXPECT_EQ(Welcomes(), 0) << row.stored;
        EXPECT_TRUE(person.boxes.empty()) << row.stored;
        EXPECT_EQ(Stored(), row.next) << row.stored;
    }
}

TEST_F(LaunchCounter, OtherValuesOfTheKeySurvive) {
    Machine().WriteInteger("Oxa Brevolta v0.9", 7);
    Launch();
    Launch();
    EXPECT_EQ(Machine().ReadInteger("Oxa Brevolta v0.9"), 7);
    EXPECT_EQ(Stored(), 2);
}

TEST_F(LaunchCounter, AValueOfAnotherTypeIsReportedAndKept) {
    struct Row {
        std::string data;
        const char* report;
    };
    for (const Row& row :
         {Row{std::string("\x01\x02", 2), "Invalid data type for 'Oxa Brevolta v1.0'."},
          Row{std::string(8, '\x07'), "Failed to get data for 'Oxa Brevolta v1.0'."}}) {
        RegistryTesting::WriteBinaryData(Machine(), AppVersionName, row.data.data(),
                                         static_cast<int>(row.data.size()));
        Launch();
        ASSERT_EQ(person.boxes.size(), 1u) << row.report;
        EXPECT_EQ(person.boxes[0].text, Text(row.report));
        EXPECT_EQ(person.boxes[0].caption, Text("Oxa Brevolta"));
        EXPECT_EQ(person.boxes[0].flags, MB_OK | MB_ICONERROR);
        EXPECT_THROW(Stored(), ERegistryException);  // still the same value of another type
    }
}

TEST_F(LaunchCounter, AnUnwritableLocationIsReportedAtEveryStart) {
    // A regular file where the registry's folder must go holds for root too.
    WriteBytes(config / "blocker", "");
    setenv("XDG_CONFIG_HOME", (config / "blocker").c_str(), 1);
    for (int launch = 0; launch < 2; ++launch) {
        Launch();
        ASSERT_EQ(person.boxes.size(), 1u);
        EXPECT_EQ(person.boxes[0].text, Text("Failed to set data for 'Oxa Brevolta v1.0'."));
        EXPECT_EQ(person.boxes[0].caption, Text("Oxa Brevolta"));
        EXPECT_EQ(person.boxes[0].flags, MB_OK | MB_ICONERROR);
        EXPECT_TRUE(person.boxes[0].applicationModal);
    }
}

TEST_F(LaunchCounter, ABrokenHiveIsNeverOverwritten) {
    const std::string hive = config / "brevolta-registry/HKEY_LOCAL_MACHINE.reg";
    std::filesystem::create_directories(config / "brevolta-registry");
    WriteBytes(hive, "not a registry file\n");
    Launch();
    ASSERT_EQ(person.boxes.size(), 1u);
    EXPECT_EQ(person.boxes[0].text, Text("Failed to set data for 'Oxa Brevolta v1.0'."));
    EXPECT_EQ(ReadBytes(hive), "not a registry file\n");
}

// A launch leaves its count flushed, with no copy kept; after a crash that cost the last
// launch's flush (an empty hive beside the kept one), the next launch counts on from the kept
// count, without a report or a welcome.
TEST_F(LaunchCounter, ACrashBeforeTheFlushCostsThatLaunchOnly) {
    const std::string hive = config / "brevolta-registry/HKEY_LOCAL_MACHINE.reg";
    const std::string kept = hive + ".kept";
    Store(5);
    Launch();
    EXPECT_EQ(Stored(), 6);
    EXPECT_FALSE(std::filesystem::exists(kept));

    // What the disk holds after a crash that took the seventh launch's unflushed count.
    std::filesystem::copy_file(hive, kept);
    WriteBytes(hive, "");
    Launch();
    EXPECT_TRUE(person.boxes.empty());
    EXPECT_EQ(Stored(), 7);
    EXPECT_FALSE(std::filesystem::exists(kept));
}

// A later launch's count is in the hive before the window shows, and reaches the disk after the
// window's first paint: on a thread of its own, or at once on the main thread where none can
// start, so the kept copy is gone either way.
TEST_F(LaunchCounter, TheCountReachesTheDiskAfterTheFirstPaint) {
    const std::string kept = config / "brevolta-registry/HKEY_LOCAL_MACHINE.reg.kept";
    for (const bool threadsFail : {false, true}) {
        SCOPED_TRACE(threadsFail ? "no thread can start" : "threads start");
        application_testing::FailThreadStarts(threadsFail);
        Store(5);
        CreateWindow();
        EXPECT_EQ(Stored(), 6);
        EXPECT_TRUE(std::filesystem::exists(kept)) << "flushed before the window showed";
        frame->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame->Widget()));
        QApplication::processEvents();
        if (!threadsFail) {
            for (int waited = 0; std::filesystem::exists(kept) && waited < 30000; waited += 10) {
                QTest::qWait(10);
            }
        }
        EXPECT_FALSE(std::filesystem::exists(kept));
        application_testing::FailThreadStarts(false);
        app.reset();
        app = std::make_unique<TApplication>(kBrevolta);
    }
}

// A store that another process holds or that a person edited: the program starts at once,
// and counts on where it can read what it finds.
TEST_F(LaunchCounter, AStoreSomeoneElseHoldsOrEdited) {
    const std::string folder = config / "brevolta-registry";
    const std::string hive = folder + "/HKEY_LOCAL_MACHINE.reg";
    const std::string edited =
        "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; the count, set by hand\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Velkor\\Applications]\r\n"
        "\"Oxa Brevolta v1.0\"=dword:00000029\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n"
        "\"Łódź\"=\"x\"\r\n";
    const struct {
        const char* why;
        std::function<void()> arrange;
        const char* report;  // null: none
        std::function<void()> check;
    } rows[] = {
        {"locked by another process",
         [&] {
             Store(5);
             // A lock of its own open file conflicts with the program's as another process's.
             lock = open((hive + ".lock").c_str(), O_RDWR | O_CLOEXEC);
             ASSERT_EQ(flock(lock, LOCK_EX), 0);
         },
         "Failed to set data for 'Oxa Brevolta v1.0'.",
         [&] {
             close(std::exchange(lock, -1));
             EXPECT_EQ(Stored(), 5);
         }},
        {"larger than a hive can be",
         [&] {
             Store(5);
             std::filesystem::resize_file(hive, 1ull << 31);
         },
         "Failed to set data for 'Oxa Brevolta v1.0'.",
         [&] { EXPECT_EQ(std::filesystem::file_size(hive), 1ull << 31); }},
        {"edited by hand", [&] { WriteBytes(hive, edited); }, nullptr,
         [&] {
             EXPECT_EQ(Stored(), 42);
             EXPECT_EQ(ReadBytes(hive),
                       "Windows Registry Editor Version 5.00\n\n"
                       "; the count, set by hand\n"
                       "[HKEY_LOCAL_MACHINE\\Software\\Velkor\\Applications]\n"
                       "\"Oxa Brevolta v1.0\"=dword:0000002a\n\n"
                       "[HKEY_LOCAL_MACHINE\\Software\\Other]\n"
                       "\"Łódź\"=\"x\"\n\n");
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        row.arrange();
        Launch();
        EXPECT_EQ(Welcomes(), 0);
        if (row.report) {
            ASSERT_EQ(person.boxes.size(), 1u);
            EXPECT_EQ(person.boxes[0].text, Text(row.report));
            EXPECT_EQ(person.boxes[0].flags, MB_OK | MB_ICONERROR);
        } else {
            EXPECT_TRUE(person.boxes.empty());
        }
        row.check();
    }
}

// What a person's hand leaves in the hive is read, at every start, and the count goes back in
// the canonical form.
TEST_F(LaunchCounter, AHiveAPersonTouchedKeepsCounting) {
    const std::string folder = config / "brevolta-registry";
    const std::string hive = folder + "/HKEY_LOCAL_MACHINE.reg";
    const std::string header = "Windows Registry Editor Version 5.00\n\n";
    const std::string key = "[HKEY_LOCAL_MACHINE\\Software\\Velkor\\Applications]\n";
    const std::string counter = "\"Oxa Brevolta v1.0\"=dword:";
    const struct {
        const char* why;
        std::string text;
        int greetings;
        int count;  // after the first of two launches
    } rows[] = {
        {"a line of blanks and tabs", header + key + " \t \n" + counter + "00000029\n", 0, 42},
        {"a line of blanks last", header + key + counter + "00000029\n\t  ", 0, 42},
        {"blanks before the value line", header + key + "  \t" + counter + "00000029\n", 0, 42},
        {"a dword of 9 digits", header + key + counter + "000000029\n", 0, 42},
        {"a dword of 16 digits", header + key + counter + "000000000000007f\r\n", 0, 128},
        {"an empty file", "", 1, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        WriteBytes(hive, row.text);
        for (int launch = 0; launch < 2; ++launch) {
            Launch();
            EXPECT_EQ(Welcomes(), launch == 0 ? row.greetings : 0);
            EXPECT_EQ(person.boxes.size(), std::size_t(Welcomes()));
            char dword[16];
            std::snprintf(dword, sizeof dword, "%08x", row.count + launch);
            EXPECT_EQ(ReadBytes(hive), header + key + counter + dword + "\n\n");
        }
    }
}

// Launches at the same instant each count, as real processes: a count read by one is never
// written over by another's.
TEST_F(LaunchCounter, ConcurrentLaunchesEachCount) {
    constexpr int kLaunches = 30;
    constexpr int kStored = 100;
    Store(kStored);
    const std::string environment[] = {"QT_QPA_PLATFORM=offscreen",
                                       "XDG_CONFIG_HOME=" + config.Path()};
    std::vector<pid_t> launches;
    for (int i = 0; i < kLaunches; ++i) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (const std::string& variable : environment) {
                putenv(const_cast<char*>(variable.c_str()));
            }
            execl(BREVOLTA_PROGRAM, BREVOLTA_PROGRAM, nullptr);
            _exit(127);
        }
        launches.push_back(pid);
    }
    // Each launch counts before its window shows; a launch that failed to count would have
    // left a report open, and waits there for its end like the rest.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int stored = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto hive = reghive::ReadHive("HKEY_LOCAL_MACHINE");
        const reghive::Key* key = hive ? hive->FindKey(kKey.Bytes()) : nullptr;
        const reghive::Value* value = key ? key->FindValue(AppVersionName.Bytes()) : nullptr;
        stored = 0;
        for (std::size_t i = value ? value->data.size() : 0; i-- > 0;) {
            stored = stored << 8 | static_cast<unsigned char>(value->data[i]);
        }
        if (stored == kStored + kLaunches) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (const pid_t pid : launches) {
        kill(pid, SIGTERM);
    }
    for (const pid_t pid : launches) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    EXPECT_EQ(stored, kStored + kLaunches);
    EXPECT_EQ(Stored(), kStored + kLaunches);
}

TEST_F(LaunchCounter, TheWelcomeOnRequestLeavesTheCountAlone) {
    Store(5);
    CreateWindow();
    person.boxes.clear();
    frame->tOxaClick(frame->tOxa);
    frame->mHelp->Click();
    EXPECT_EQ(Welcomes(), 2);
    EXPECT_EQ(Stored(), 6);
}

}  // namespace
