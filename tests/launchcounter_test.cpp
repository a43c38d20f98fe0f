// The launch counter and the welcome message, through the real main window.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <utility>

#include "MainWindowFixture.h"
#include "ProgramUnderTest.h"
#include "Registry.h"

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
        app = std::make_unique<TApplication>(kProgramUnderTest);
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
        Machine().WriteBinaryData(AppVersionName, row.data.data(),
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
