// The folder picker against a scripted person, and the real folder browser under the
// offscreen platform.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "DialogRuns.h"
#include "Environment.h"
#include "Heap.h"
#include "QtText.h"
#include "ScriptedPerson.h"
#include "ShellApi.h"
#include "TestFiles.h"
#include "browsedlg.h"

namespace {

struct Held {
    int heapBlocks;
    int idLists;
    int allocatorReferences;
    friend bool operator==(const Held&, const Held&) = default;
};

Held HeldNow() {
    return {LiveHeapBlocks(), shell_testing::LiveIdLists(),
            shell_testing::LiveAllocatorReferences()};
}

std::ostream& operator<<(std::ostream& out, const Held& held) {
    return out << "{heap " << held.heapBlocks << ", id lists " << held.idLists << ", allocator "
               << held.allocatorReferences << "}";
}

std::string Repeat(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// Notes what the shell holds while the dialog is open, before answering as scripted.
class CountingPerson : public ScriptedPerson {
  public:
    FolderBrowseAnswer BrowseForFolder(const FolderBrowseRequest& request,
                                       FolderBrowserWindow& window) override {
        heldWhileOpen.push_back(HeldNow());
        return ScriptedPerson::BrowseForFolder(request, window);
    }
    std::vector<Held> heldWhileOpen;
};

// Every test ends by checking that Execute gave back all it took, whatever path it went.
class BrowseDlgTest : public testing::Test {
  protected:
    void SetUp() override {
        shell_testing::TheHooks() = {};
        before_ = HeldNow();
    }
    void TearDown() override {
        EXPECT_EQ(HeldNow(), before_) << "Execute kept a buffer, an id list or the allocator";
        EXPECT_TRUE(person.unexpected.empty());
        shell_testing::TheHooks() = {};
    }

    // A first confirmed choice, so a later run can show that it keeps or replaces it.
    void ChooseEarlier() {
        person.ConfirmFolder("/home/user/Старое", "Старое"_w, 3);
        dialog.Execute();
        ASSERT_EQ(dialog.FullPath(), "/home/user/Старое"_w);
    }
    void ExpectEarlierKept() const {
        EXPECT_EQ(dialog.FullPath(), "/home/user/Старое"_w);
        EXPECT_EQ(dialog.FolderName(), "Старое"_w);
        EXPECT_EQ(dialog.IconIndex(), 3);
    }

    CountingPerson person;
    TBrowseDlg dialog{nullptr};
    Held before_{};
};

TEST_F(BrowseDlgTest, ValuesAfterConstruction) {
    EXPECT_EQ(dialog.InitialDir(), Text());
    EXPECT_TRUE(dialog.Options().Empty());
    EXPECT_EQ(dialog.Root(), brDesktop);
    EXPECT_EQ(dialog.Title(), Text("Select a directory..."));
    EXPECT_EQ(dialog.StatusText(), Text());
    EXPECT_EQ(dialog.FolderName(), Text());
    EXPECT_EQ(dialog.FullPath(), Text());
    EXPECT_EQ(dialog.IconIndex(), 0);
}

TEST_F(BrowseDlgTest, OptionsBecomeShellFlags) {
    struct Row {
        BrowseFlags options;
        UINT flags;
    };
    const Row rows[] = {
        {{}, 0x0000},
        {{bdBrowseForComputer}, 0x1000},
        {{bdBrowseForPrinter}, 0x2000},
        {{bdDontGoBelowDomain}, 0x0002},
        {{bdReturnFsAncestors}, 0x0008},
        {{bdReturnOnlyFsDirs}, 0x0001},
        {{bdStatusText}, 0x0004},
        {{bdBrowseForComputer, bdBrowseForPrinter, bdDontGoBelowDomain, bdReturnFsAncestors,
          bdReturnOnlyFsDirs, bdStatusText},
         0x300F},
    };
    for (const Row& row : rows) {
        dialog.SetOptions(row.options);
        person.CancelFolder();
        dialog.Execute();
        ASSERT_FALSE(person.browses.empty());
        EXPECT_EQ(person.browses.back().request.flags, row.flags);
    }
}

TEST_F(BrowseDlgTest, RootsAskForTheirSpecialFolder) {
    const int folders[16] = {10, 3, 0, 16, 17, 20, 19, 18, 5, 4, 2, 8, 9, 11, 7, 21};
    // Failing the call keeps the test apart from the folders this machine happens to have.
    shell_testing::Hooks& hooks = shell_testing::TheHooks();
    hooks.failSpecialFolderLocation = true;
    for (int ordinal = 0; ordinal < 16; ++ordinal) {
        hooks.specialFolderRequests.clear();
        dialog.SetRoot(static_cast<BrowseRoot>(ordinal));
        dialog.Execute();
        EXPECT_EQ(hooks.specialFolderRequests, std::vector<int>{folders[ordinal]})
            << "root " << ordinal;
    }
    EXPECT_TRUE(person.browses.empty());
}

TEST_F(BrowseDlgTest, RequestAndInitialisationMessages) {
    struct Row {
        Text title, statusText, initialDir;
    };
    const Row rows[] = {
        // The defaults: both messages still go out, each with an empty text, never null.
        {"Select a directory..."_w, Text(), Text()},
        {"Укажите каталог для создания набора писем..."_w, "Выберите папку"_w,
         "/home/user/Письма"_w},
        // No title: the field stays null.
        {Text(), "Готово"_w, Text()},
    };
    for (const Row& row : rows) {
        person.browses.clear();
        dialog.SetTitle(row.title);
        dialog.SetStatusText(row.statusText);
        dialog.SetInitialDir(row.initialDir);
        person.CancelFolder();
        dialog.Execute();

        ASSERT_EQ(person.browses.size(), 1u);
        const ScriptedPerson::Browse& browse = person.browses[0];
        EXPECT_EQ(browse.request.hasTitle, !row.title.IsEmpty());
        EXPECT_EQ(browse.request.title, row.title);
        EXPECT_EQ(browse.request.owner, GetActiveWindow());
        EXPECT_EQ(browse.request.rootPath, "/");
        ASSERT_EQ(browse.sent.size(), 2u);
        EXPECT_EQ(browse.sent[0].message, BFFM_SETSTATUSTEXTA);
        EXPECT_EQ(browse.sent[0].wParam, 0u);
        EXPECT_FALSE(browse.sent[0].textIsNull);
        EXPECT_EQ(browse.sent[0].text, row.statusText);
        EXPECT_EQ(browse.sent[1].message, BFFM_SETSELECTIONA);
        EXPECT_EQ(browse.sent[1].wParam, 1u);
        EXPECT_FALSE(browse.sent[1].textIsNull);
        EXPECT_EQ(browse.sent[1].text, row.initialDir);
    }
}

TEST_F(BrowseDlgTest, ConfirmedChoiceSetsAllResults) {
    struct Row {
        std::string path;  // as the person's side gives it
        Text displayName;
        int icon;
        Text fullPath, folderName;
    };
    const std::string longName(300, 'n');
    const Row rows[] = {
        {"/home/user/Письма", "Письма"_w, 4, "/home/user/Письма"_w, "Письма"_w},
        // The root keeps its only delimiter; every other folder has none at the end.
        {"/", "/"_w, 0, "/"_w, "/"_w},
        {"/tmp/out/", "out"_w, 1, "/tmp/out"_w, "out"_w},
        // A display name longer than the buffer is cut to fit it.
        {"/tmp/n", Text(longName), 2, "/tmp/n"_w, Text(longName.substr(0, MAX_PATH - 1))},
    };
    for (const Row& row : rows) {
        person.ConfirmFolder(row.path, row.displayName, row.icon);
        dialog.Execute();
        EXPECT_EQ(dialog.FullPath(), row.fullPath);
        EXPECT_EQ(dialog.FolderName(), row.folderName);
        EXPECT_EQ(dialog.IconIndex(), row.icon);
    }
    // While the dialog was open Execute held one buffer, the allocator and the root's list.
    for (const Held& held : person.heldWhileOpen) {
        EXPECT_EQ(held, (Held{before_.heapBlocks + 1, before_.idLists + 1,
                              before_.allocatorReferences + 1}));
    }
}

TEST_F(BrowseDlgTest, PathConversionNeedsAFittingWindows1251Path) {
    struct Row {
        const char* name;
        std::string path;
        bool converts;
    };
    const std::string prefix = "/tmp/";
    const Row rows[] = {
        {"outside the file system", "", false},
        {"not in Windows-1251", "/tmp/日本", false},
        {"259 bytes fit with the zero", prefix + std::string(259 - prefix.size(), 'a'), true},
        {"260 bytes do not", prefix + std::string(260 - prefix.size(), 'a'), false},
        // Measured in Windows-1251: 259 bytes there, twice as many in UTF-8.
        {"259 Cyrillic bytes", "/" + std::string(129, 'a') + "/" + Repeat("ж", 128), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ChooseEarlier();
        person.ConfirmFolder(row.path, "Новая"_w, 9);
        dialog.Execute();
        EXPECT_EQ(dialog.FolderName(), "Новая"_w);
        EXPECT_EQ(dialog.IconIndex(), 9);
        if (row.converts) {
            std::string bytes;
            ASSERT_TRUE(cp1251::FromUtf8(row.path, bytes));
            EXPECT_EQ(dialog.FullPath(), Text(bytes));
        } else {
            EXPECT_EQ(dialog.FullPath(), "/home/user/Старое"_w);
        }
    }
}

TEST_F(BrowseDlgTest, CancelKeepsEveryResult) {
    person.CancelFolder();
    dialog.Execute();
    EXPECT_EQ(dialog.FullPath(), Text());
    EXPECT_EQ(dialog.FolderName(), Text());
    EXPECT_EQ(dialog.IconIndex(), 0);

    ChooseEarlier();
    person.CancelFolder();
    dialog.Execute();
    ExpectEarlierKept();
}

TEST_F(BrowseDlgTest, ShellFailureEndsExecuteEarly) {
    struct Row {
        const char* name;
        bool failGetMalloc, failSpecialFolder;
        std::size_t specialFolderRequests;
    };
    const Row rows[] = {
        {"SHGetMalloc", true, false, 0},
        {"SHGetSpecialFolderLocation", false, true, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ChooseEarlier();
        const std::size_t shown = person.browses.size();
        shell_testing::Hooks& hooks = shell_testing::TheHooks();
        hooks = {};
        hooks.failGetMalloc = row.failGetMalloc;
        hooks.failSpecialFolderLocation = row.failSpecialFolder;
        dialog.Execute();
        EXPECT_EQ(hooks.specialFolderRequests.size(), row.specialFolderRequests);
        hooks = {};
        EXPECT_EQ(person.browses.size(), shown) << "no dialog after a failure";
        ExpectEarlierKept();
        EXPECT_EQ(HeldNow(), before_);
    }
}

// ---- The real folder browser

// Pastes over the location box's text, as a person would with a path from elsewhere (the
// test library types ASCII only).
void PasteLocation(QDialog& dialog, const std::string& utf8Path) {
    auto* location = dialog.findChild<QLineEdit*>("location");
    ASSERT_NE(location, nullptr);
    location->selectAll();
    location->insert(QString::fromStdString(utf8Path));
}

QString LabelText(QDialog& dialog, const char* name) {
    auto* label = dialog.findChild<QLabel*>(name);
    return label && label->isVisibleTo(&dialog) ? label->text() : QString();
}

TEST(FolderBrowser, ExecuteReturnsThePastedFolder) {
    // No scripted person: the browser a person would see.
    TempDir temp;
    const std::string chosen = temp / "Письма";
    std::filesystem::create_directory(chosen);
    std::string initialDir;
    ASSERT_TRUE(cp1251::FromUtf8(temp.Path(), initialDir));

    TBrowseDlg dialog(nullptr);
    dialog.SetOptions({bdReturnOnlyFsDirs, bdStatusText});
    dialog.SetTitle("Укажите каталог для создания набора писем..."_w);
    dialog.SetStatusText("Выберите папку"_w);
    dialog.SetInitialDir(Text(initialDir));
    const Held before = HeldNow();

    WhileDialogOpen([&](QDialog& shown) {
        EXPECT_EQ(shown.windowTitle(), QString::fromUtf8("Обзор папок"));
        EXPECT_EQ(LabelText(shown, "title"), ToQString(dialog.Title()));
        EXPECT_EQ(LabelText(shown, "status"), QString::fromUtf8("Выберите папку"));
        EXPECT_EQ(shown.findChild<QLineEdit*>("location")->text(),
                  QString::fromStdString(temp.Path()));
        PasteLocation(shown, chosen);
        Press(shown, QDialogButtonBox::Ok);
    });
    dialog.Execute();

    std::string expected;
    ASSERT_TRUE(cp1251::FromUtf8(chosen, expected));
    EXPECT_EQ(dialog.FullPath(), Text(expected));
    EXPECT_EQ(dialog.FolderName(), "Письма"_w);
    EXPECT_EQ(HeldNow(), before);
}

TEST(FolderBrowser, AcceptsOnlyAFolderThatFitsWhenAskedTo) {
    TempDir temp;
    // Folders whose whole path is exactly `length` bytes in Windows-1251.
    const std::string base = temp / std::string(150, 'd');
    std::filesystem::create_directory(base);
    const std::size_t room = 259 - (base.size() + 1);
    ASSERT_GT(room, 10u);
    const std::string fits = base + "/" + std::string(room, 'f');
    const std::string tooLong = base + "/" + std::string(room + 1, 't');
    const std::string cyrillic = base + "/" + Repeat("ж", room);
    const std::string foreign = temp / "日本";
    const std::string file = temp / "file.txt";
    for (const std::string& folder : {fits, tooLong, cyrillic, foreign}) {
        std::filesystem::create_directory(folder);
    }
    WriteBytes(file, "x");

    struct Row {
        const char* name;
        std::string typed;
        UINT flags;
        bool accepted;
    };
    const Row rows[] = {
        {"259 bytes", fits, BIF_RETURNONLYFSDIRS, true},
        {"260 bytes", tooLong, BIF_RETURNONLYFSDIRS, false},
        {"259 bytes in Windows-1251", cyrillic, BIF_RETURNONLYFSDIRS, true},
        {"outside Windows-1251", foreign, BIF_RETURNONLYFSDIRS, false},
        {"any folder without the flag", foreign, 0, true},
        {"a file", file, 0, false},
        {"missing", temp / "missing", 0, false},
        {"outside the root", "/", 0, false},
        {"relative to the root", "日本", 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FolderBrowseRequest request;
        request.hasTitle = true;
        request.title = "Папка"_w;
        request.flags = row.flags;
        request.rootPath = temp.Path();

        QString problem;
        bool stayedOpen = false;
        const FolderBrowseAnswer answer = RunPicker(request, [&](QDialog& shown) {
            PasteLocation(shown, row.typed);
            Press(shown, QDialogButtonBox::Ok);
            stayedOpen = shown.isVisible();
            problem = LabelText(shown, "problem");
        });

        EXPECT_EQ(answer.confirmed, row.accepted);
        EXPECT_EQ(stayedOpen, !row.accepted);
        EXPECT_EQ(problem.isEmpty(), row.accepted) << problem.toStdString();
        if (row.accepted) {
            const std::string expected = row.typed.front() == '/' ? row.typed : temp / row.typed;
            EXPECT_EQ(answer.path, expected);
        }
    }
}

// What the browser says of a typed location it cannot take, every name quoted alike; a
// relative name is looked up in the folder selected in the tree.
TEST(FolderBrowser, TypedLocationsAreTakenFromTheSelectedFolder) {
    TempDir temp;
    const std::string home = temp / "home";
    std::filesystem::create_directories(home + "/Документы");
    WriteBytes(home + "/list.txt", "x");

    struct Row {
        const char* name;
        std::string selected;  // empty: nothing selected, the tree's root in view
        std::string typed;
        std::string taken;    // the folder confirmed; empty when refused
        std::string refusal;  // the whole refusal, UTF-8
    };
    const Row rows[] = {
        {"a name in the selected folder", home, "Документы", home + "/Документы", ""},
        {"a name in the root with nothing selected", "", "home", home, ""},
        {"a name the selected folder lacks", home, "Письма", "",
         "Папки «" + home + "/Письма» нет."},
        {"a file", home, "list.txt", "", "«" + home + "/list.txt» — это файл, а не папка."},
        {"a file by its whole path", "", home + "/list.txt", "",
         "«" + home + "/list.txt» — это файл, а не папка."},
        {"outside the root", home, "/", "",
         "Папка должна находиться внутри «" + temp.Path() + "»."},
        {"nothing", home, "", "", "Укажите папку."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const FolderBrowseRequest request = PickerRequest(temp.Path());
        QString problem;
        const FolderBrowseAnswer answer = RunPicker(request, [&](QDialog& shown) {
            QTreeView* tree = shown.findChild<QTreeView*>("tree");
            auto* model = qobject_cast<QFileSystemModel*>(tree->model());
            tree->setCurrentIndex(row.selected.empty()
                                      ? QModelIndex()
                                      : model->index(QString::fromStdString(row.selected)));
            PasteLocation(shown, row.typed);
            Press(shown, QDialogButtonBox::Ok);
            problem = LabelText(shown, "problem");
        });
        EXPECT_EQ(problem.toStdString(), row.refusal);
        EXPECT_EQ(answer.confirmed, row.refusal.empty());
        EXPECT_EQ(answer.path, row.taken);
    }
}

// ---- What the browser opens on, and what it refuses

QTreeView* TreeOf(QDialog& dialog) {
    return dialog.findChild<QTreeView*>("tree");
}

QFileSystemModel* ModelOf(QDialog& dialog) {
    QTreeView* tree = TreeOf(dialog);
    return tree ? qobject_cast<QFileSystemModel*>(tree->model()) : nullptr;
}

// The folder selected in the tree, or empty when none is.
std::string SelectedFolder(QDialog& dialog) {
    QTreeView* tree = TreeOf(dialog);
    QFileSystemModel* model = ModelOf(dialog);
    if (!tree || !model || !tree->currentIndex().isValid()) {
        return {};
    }
    return model->filePath(tree->currentIndex()).toStdString();
}

std::string LocationText(QDialog& dialog) {
    auto* location = dialog.findChild<QLineEdit*>("location");
    return location ? location->text().toStdString() : std::string();
}

Text Cp1251(const std::string& utf8) {
    std::string bytes;
    EXPECT_TRUE(cp1251::FromUtf8(utf8, bytes)) << utf8;
    return Text(std::move(bytes));
}

TEST(FolderBrowser, OpensOnTheHomeFolderUnlessThePickerPreselects) {
    TempDir temp;
    const std::string home = temp / "home";
    const std::string documents = home + "/Documents";
    const std::string letters = temp / "Письма";
    for (const std::string& folder : {home + "/sub", documents, letters}) {
        std::filesystem::create_directories(folder);
    }
    // No desktop folder: a place is offered only where its folder exists.
    const EnvOverride homeVar("HOME", home);
    const EnvOverride config("XDG_CONFIG_HOME", temp / "config");

    struct Row {
        const char* name;
        BrowseRoot root;
        std::string initialDir;
        std::string selected;  // in the tree; empty for none
        std::string location;  // what Enter picks
        std::vector<const char*> places;
    };
    const Row rows[] = {
        // The program's use: the whole file system, no preselection.
        {"no preselection", brDesktop, "", home, home, {"home", "documents"}},
        {"a preselection wins", brDesktop, letters, letters, letters, {"home", "documents"}},
        {"a missing preselection", brDesktop, temp / "missing", home, home, {"home", "documents"}},
        // The home folder is out of reach: the top of the tree, as before.
        {"home outside the root", brPersonal, "", "", documents, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TBrowseDlg dialog(nullptr);
        dialog.SetOptions({bdReturnOnlyFsDirs});
        dialog.SetRoot(row.root);
        dialog.SetTitle("Укажите каталог для создания набора писем..."_w);
        dialog.SetInitialDir(Cp1251(row.initialDir));
        bool entered = false;
        WhileDialogOpen([&](QDialog& shown) {
            EXPECT_EQ(SelectedFolder(shown), row.selected);
            EXPECT_EQ(LocationText(shown), row.location);
            if (!row.selected.empty()) {
                EXPECT_TRUE(TreeOf(shown)->isExpanded(TreeOf(shown)->currentIndex()));
            }
            for (const char* place : {"home", "desktop", "documents"}) {
                const bool expected =
                    std::find(row.places.begin(), row.places.end(), place) != row.places.end();
                EXPECT_EQ(shown.findChild<QPushButton*>(place) != nullptr, expected) << place;
            }
            QTest::keyClick(shown.findChild<QLineEdit*>("location"), Qt::Key_Return);
            entered = !shown.isVisible();
        });
        dialog.Execute();
        EXPECT_TRUE(entered) << "Enter closes the browser with the opening folder";
        EXPECT_EQ(dialog.FullPath(), Cp1251(row.location));
    }
}

// Folders a00, a01 ... in `parent`, listed above any name that starts later in the alphabet.
void MakeFolders(const std::string& parent, int count) {
    for (int i = 0; i < count; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "a%02d", i);
        std::filesystem::create_directories(parent + "/" + name);
    }
}

TEST(FolderBrowser, ChosenFolderStaysInSightOnceTheTreeHasLoaded) {
    TempDir temp;
    TempDir config;
    const std::string home = temp / "zz-home";
    const std::string desktopParent = home + "/x";
    const std::string desktop = desktopParent + "/zz-Desktop";
    // The model lists these after the dialog is up, each time above the chosen folder.
    MakeFolders(temp.Path(), 60);
    MakeFolders(desktopParent, 60);
    std::filesystem::create_directories(desktop);
    WriteBytes(config / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/x/zz-Desktop\"\n");
    const EnvOverride homeVar("HOME", home);
    const EnvOverride configVar("XDG_CONFIG_HOME", config.Path());

    struct Row {
        const char* name;
        const char* button;  // pressed as soon as the browser is up; null for none
        std::string chosen;
        std::string parent;
    };
    const Row rows[] = {
        {"the opening folder", nullptr, home, temp.Path()},
        {"the desktop button", "desktop", desktop, desktopParent},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const FolderBrowseRequest request = PickerRequest(temp.Path());
        RunPicker(request, [&](QDialog& shown) {
            if (row.button) {
                auto* button = shown.findChild<QPushButton*>(row.button);
                ASSERT_NE(button, nullptr);
                QTest::mouseClick(button, Qt::LeftButton);
            }
            QTreeView* tree = TreeOf(shown);
            QFileSystemModel* model = ModelOf(shown);
            auto listed = [&](const std::string& folder) {
                return model->rowCount(model->index(QString::fromStdString(folder)));
            };
            QTRY_VERIFY_WITH_TIMEOUT(listed(temp.Path()) == 61 && listed(row.parent) == 61, 20000);
            // Let the model sort what it listed and report the folders loaded.
            for (int i = 0; i < 20; ++i) {
                QCoreApplication::processEvents();
            }
            EXPECT_EQ(SelectedFolder(shown), row.chosen);
            const QRect shownRect = tree->visualRect(tree->currentIndex());
            EXPECT_TRUE(tree->viewport()->rect().contains(shownRect))
                << "row at y " << shownRect.y() << " in a view " << tree->viewport()->height()
                << " high";
        });
    }
}

// A folder mounted read-only, which holds for root too. The mount lives in a mount
// namespace of this thread's own, so nothing outside this process ever sees it.
class ReadOnlyMount {
  public:
    explicit ReadOnlyMount(const std::string& folder) : folder_(folder) {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return;
        }
        mounted_ = true;
        readOnly_ =
            mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }
    ~ReadOnlyMount() {
        if (mounted_) {
            umount2(folder_.c_str(), MNT_DETACH);
        }
    }
    ReadOnlyMount(const ReadOnlyMount&) = delete;
    ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;
    bool Active() const { return readOnly_; }

  private:
    std::string folder_;
    bool mounted_ = false;
    bool readOnly_ = false;
};

// While it lives this thread acts as the ordinary user "nobody", so permission bits count.
// Raw system calls: glibc's setresuid would change every thread of the process.
class OrdinaryUser {
  public:
    OrdinaryUser() {
        if (geteuid() != 0) {
            active_ = true;
            return;
        }
        switched_ = syscall(SYS_setresuid, -1, 65534, -1) == 0;
        active_ = switched_;
    }
    ~OrdinaryUser() {
        if (switched_) {
            syscall(SYS_setresuid, -1, 0, -1);
        }
    }
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;
    bool Active() const { return active_; }

  private:
    bool switched_ = false;
    bool active_ = false;
};

TEST(FolderBrowser, RefusesAFolderTheUserCannotCreateFilesIn) {
    TempDir temp;
    // An ordinary user must be able to reach the folders.
    ASSERT_EQ(chmod(temp.Path().c_str(), 0755), 0);
    const std::string writable = temp / "Письма";
    const std::string noWrite = temp / "чужая";
    const std::string readOnly = temp / "только-чтение";
    for (const std::string& folder : {writable, noWrite, readOnly}) {
        std::filesystem::create_directory(folder);
    }
    ASSERT_EQ(chmod(writable.c_str(), 0777), 0);
    ASSERT_EQ(chmod(noWrite.c_str(), 0555), 0);
    const ReadOnlyMount mount(readOnly);

    enum How { kAsIs, kAsOrdinaryUser };
    struct Row {
        const char* name;
        std::string folder;
        How how;
        bool available;
        const char* refusal;  // a part of the message; null when the folder is taken
    };
    const Row rows[] = {
        {"a folder the user may write in", writable, kAsOrdinaryUser, true, nullptr},
        {"no write permission", noWrite, kAsOrdinaryUser, true, "Нет прав на запись в папку"},
        {"a read-only file system", readOnly, kAsIs, mount.Active(),
         "находится на диске, доступном только для чтения"},
    };
    int refusalsChecked = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.available) {
            std::printf("[ NOTE     ] %s: cannot make such a folder here\n", row.name);
            continue;
        }
        const FolderBrowseRequest request = PickerRequest(temp.Path());
        QString problem;
        bool stayedOpen = false;
        bool checked = false;
        const FolderBrowseAnswer answer = RunPicker(request, [&](QDialog& shown) {
            PasteLocation(shown, row.folder);
            std::optional<OrdinaryUser> user;
            if (row.how == kAsOrdinaryUser && !user.emplace().Active()) {
                return;
            }
            checked = true;
            Press(shown, QDialogButtonBox::Ok);
            stayedOpen = shown.isVisible();
            problem = LabelText(shown, "problem");
        });
        if (!checked) {
            std::printf("[ NOTE     ] %s: cannot act as an ordinary user here\n", row.name);
            continue;
        }
        if (row.refusal) {
            ++refusalsChecked;
            EXPECT_FALSE(answer.confirmed);
            EXPECT_TRUE(stayedOpen);
            EXPECT_TRUE(problem.contains(QString::fromUtf8(row.refusal))) << problem.toStdString();
            EXPECT_TRUE(problem.contains(QString::fromStdString(row.folder)))
                << problem.toStdString();
        } else {
            EXPECT_TRUE(answer.confirmed) << problem.toStdString();
            EXPECT_EQ(answer.path, row.folder);
        }
    }
    if (refusalsChecked == 0) {
        GTEST_SKIP() << "neither a read-only mount nor an ordinary user is available";
    }
}

// The picker opens the chosen folder once and hands it on with its path; a link that another
// user left in a folder others may write is refused, not followed to a folder of theirs.
TEST(FolderBrowser, HandsOnTheOpenedFolderAndRefusesANeighboursLink) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a link another owner";
    }
    constexpr uid_t kNeighbour = 54372;
    TempDir temp;
    const std::string team = temp / "team";
    const std::string theirs = temp / "theirs";
    std::filesystem::create_directory(team);
    std::filesystem::create_directory(team + "/out");
    std::filesystem::create_directory(theirs);
    ASSERT_EQ(::chmod(team.c_str(), 0770), 0);
    std::filesystem::create_directory_symlink(theirs, team + "/link");
    ASSERT_EQ(::lchown((team + "/link").c_str(), kNeighbour, kNeighbour), 0);

    QString problem;
    FolderBrowseAnswer answer = RunPicker(PickerRequest(temp.Path()), [&](QDialog& shown) {
        PasteLocation(shown, team + "/link");
        Press(shown, QDialogButtonBox::Ok);
        problem = LabelText(shown, "problem");
    });
    EXPECT_FALSE(answer.confirmed);
    EXPECT_TRUE(problem.contains(
        QString::fromUtf8("— ссылка другого пользователя в общей папке. Выберите саму папку")))
        << problem.toStdString();

    answer = RunPicker(PickerRequest(temp.Path()), [&](QDialog& shown) {
        PasteLocation(shown, team + "/out");
        Press(shown, QDialogButtonBox::Ok);
    });
    ASSERT_TRUE(answer.confirmed);
    ASSERT_TRUE(answer.folder && answer.folder->IsOpen());
    struct stat opened {};
    struct stat chosen {};
    ASSERT_EQ(::fstat(answer.folder->Get(), &opened), 0);
    ASSERT_EQ(::stat((team + "/out").c_str(), &chosen), 0);
    EXPECT_EQ(opened.st_ino, chosen.st_ino);
}

TEST(FolderBrowser, NewFolderButtonMakesANamedFolderInTheSelectedOne) {
    TempDir temp;
    const std::string parent = temp / "Письма";
    std::filesystem::create_directories(parent + "/Старое");

    struct Row {
        const char* name;
        std::string typed;
        const char* refusal;  // a part of the message; null when the folder is made
        int row = -1;         // of the made folder among its siblings; -1: any
    };
    const Row rows[] = {
        // Sorted in before "Старое", not added at the end.
        {"a Cyrillic name", "Рассылка", nullptr, 0},
        {"spaces inside", "май 2026", nullptr, -1},
        {"empty", "", "Введите имя папки"},
        {"blank", "   ", "Введите имя папки"},
        {"a delimiter", "a/b", "не может быть знака «/»"},
        {"the folder itself", ".", "заняты"},
        {"its parent", "..", "заняты"},
        {"outside Windows-1251", "日本", "нет в кодировке Windows-1251"},
        // Too long for the program to receive afterwards, though the system would make it.
        {"a path over 259 bytes", std::string(240, 'n'), "длиннее 259 байт"},
        {"an existing name", "Старое", "уже есть"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const FolderBrowseRequest request = PickerRequest(temp.Path());
        QString problem;
        bool askStayedOpen = false;
        std::string selectedAfter, locationAfter;
        int rowAfter = -1;
        RunPicker(request, [&](QDialog& shown) {
            // The folder is open in the tree with its listing loaded, so the new one has to
            // find its place among the others.
            QFileSystemModel* model = ModelOf(shown);
            const QModelIndex parentIndex = model->index(QString::fromStdString(parent));
            TreeOf(shown)->expand(parentIndex);
            QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(parentIndex), 1, 20000);
            PasteLocation(shown, parent);
            WhileNameBoxOpen(shown, [&](QDialog& ask) {
                auto* name = ask.findChild<QLineEdit*>("name");
                ASSERT_NE(name, nullptr);
                name->selectAll();
                name->insert(QString::fromStdString(row.typed));
                Press(ask, QDialogButtonBox::Ok);
                askStayedOpen = ask.isVisible();
                problem = LabelText(ask, "problem");
            });
            auto* newFolder = shown.findChild<QPushButton*>("newFolder");
            ASSERT_NE(newFolder, nullptr);
            QTest::mouseClick(newFolder, Qt::LeftButton);
            selectedAfter = SelectedFolder(shown);
            rowAfter = TreeOf(shown)->currentIndex().row();
            locationAfter = LocationText(shown);
        });

        const std::string made = parent + "/" + row.typed;
        if (row.refusal) {
            EXPECT_TRUE(askStayedOpen);
            EXPECT_TRUE(problem.contains(QString::fromUtf8(row.refusal))) << problem.toStdString();
            EXPECT_EQ(locationAfter, parent);
        } else {
            EXPECT_FALSE(askStayedOpen) << problem.toStdString();
            EXPECT_TRUE(std::filesystem::is_directory(made));
            EXPECT_EQ(selectedAfter, made);
            if (row.row >= 0) {
                EXPECT_EQ(rowAfter, row.row);
            }
            EXPECT_EQ(locationAfter, made);
        }
        // Nothing but the one folder asked for, and only when it was taken.
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(parent)) {
            ++entries;
        }
        EXPECT_EQ(entries, row.refusal ? 1u : 2u);
        if (!row.refusal) {
            std::filesystem::remove(made);
        }
    }
}

}  // namespace
