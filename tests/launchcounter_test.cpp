// The launch counter and the welcome message, through the real main window.
#include <QWidget>
#include <filesystem>

#include "MainWindowFixture.h"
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
        app = std::make_unique<TApplication>();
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
