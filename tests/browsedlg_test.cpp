// The folder picker against a scripted person, and through the real folder browser under the
// offscreen platform. The browser's own tests are the Windows calls' (folderbrowser_test.cpp).
#include <gtest/gtest.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "DialogRuns.h"
#include "Environment.h"
#include "HeapTesting.h"
#include "QtText.h"
#include "ScriptedPerson.h"
#include "ShellApi.h"
#include "ShellTesting.h"
#include "TestFiles.h"
#include "browsedlg.h"

namespace {

// Three counts of what is live right now, compared as one value. A test takes a snapshot before a
// run and another after it; equality means everything taken was given back.
struct Held {
    int heapBlocks;
    int idLists;
    int allocatorReferences;
    friend bool operator==(const Held&, const Held&) = default;
};

// The counts cover everything live at this moment, not just what Execute took, so a single
// snapshot proves nothing. Compare it with an earlier one.
Held HeldNow() {
    return {LiveHeapBlocks(), shell_testing::LiveIdLists(),
            shell_testing::LiveAllocatorReferences()};
}

// GoogleTest prints both snapshots through this when a comparison fails, so the message shows
// which of the three counts is off. It has to stay in the namespace of Held to be found.
std::ostream& operator<<(std::ostream& out, const Held& held) {
    return out << "{heap " << held.heapBlocks << ", id lists " << held.idLists << ", allocator "
               << held.allocatorReferences << "}";
}

// Notes what the shell holds while the dialog is open, before answering as scripted.
class CountingPerson : public ScriptedPerson {
  public:
    FolderBrowseAnswer BrowseForFolder(const FolderBrowseRequest& request,
                                       FolderBrowserWindow& window) override {
        // The snapshot comes before the scripted answer, so it shows what Execute holds on
        // entering the dialog, without anything the answer itself may create.
        heldWhileOpen.push_back(HeldNow());
        return ScriptedPerson::BrowseForFolder(request, window);
    }
    // One entry for each dialog opened, in order. Nothing clears it, so a test with several runs
    // finds them all here.
    std::vector<Held> heldWhileOpen;
};

// Every test ends by checking that Execute gave back all it took, whatever path it went.
class BrowseDlgTest : public testing::Test {
  protected:
    void SetUp() override {
        // The hooks are reset before the baseline is taken, so a failure left switched on by
        // another test can't shape this one. The person and the dialog already exist by now, so
        // whatever they hold counts as part of the baseline.
        shell_testing::TheHooks() = {};
        before_ = HeldNow();
    }
    void TearDown() override {
        // The dialog is still alive here: members are destroyed after TearDown. Its kept results
        // must therefore not rest on a buffer or an id list from the run.
        EXPECT_EQ(HeldNow(), before_) << "Execute kept a buffer, an id list or the allocator";
        EXPECT_TRUE(person.unexpected.empty());
        shell_testing::TheHooks() = {};
    }

    // A first confirmed choice, so a later run can show that it keeps or replaces it.
    void ChooseEarlier() {
        // The answer is scripted first because Execute asks for it while it runs. The name, path
        // and icon 3 all differ from a new dialog's values, so keeping them can be told from
        // resetting them.
        person.ConfirmFolder("/home/user/Старое", "Старое"_w, 3);
        dialog.Execute();
        // A fatal failure here leaves only this helper; the calling test goes on.
        ASSERT_EQ(dialog.FullPath(), "/home/user/Старое"_w);
    }
    void ExpectEarlierKept() const {
        EXPECT_EQ(dialog.FullPath(), "/home/user/Старое"_w);
        EXPECT_EQ(dialog.FolderName(), "Старое"_w);
        EXPECT_EQ(dialog.IconIndex(), 3);
    }

    // Declared before the dialog, so it is constructed first and destroyed last.
    CountingPerson person;
    TBrowseDlg dialog{nullptr};
    Held before_{};
};

// Read before any Execute, so these are the constructor's own values. Empty results and icon 0 are
// also what a cancelled first run must leave.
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
    // One row for each option alone, then all together: 0x1000 + 0x2000 + 0x0002 + 0x0008 + 0x0001
    // + 0x0004 = 0x300F. The single rows also show that SetOptions replaces the earlier set, since
    // no flag carries over from the row before.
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
        // Cancelling is enough: the flags are in the request before the person answers.
        person.CancelFolder();
        dialog.Execute();
        // Stops the test before back() is called on an empty vector, which would be undefined.
        ASSERT_FALSE(person.browses.empty());
        EXPECT_EQ(person.browses.back().request.flags, row.flags);
    }
}

TEST_F(BrowseDlgTest, RootsAskForTheirSpecialFolder) {
    // The position is the ordinal of a BrowseRoot and the value is the folder number Execute must
    // ask for, so the table depends on the order of the enumerators. Ordinal 2, for example, must
    // ask for folder 0.
    const int folders[16] = {10, 3, 0, 16, 17, 20, 19, 18, 5, 4, 2, 8, 9, 11, 7, 21};
    // Failing the call keeps the test apart from the folders this machine happens to have.
    shell_testing::Hooks& hooks = shell_testing::TheHooks();
    hooks.failSpecialFolderLocation = true;
    for (int ordinal = 0; ordinal < 16; ++ordinal) {
        hooks.specialFolderRequests.clear();
        dialog.SetRoot(static_cast<BrowseRoot>(ordinal));
        dialog.Execute();
        // Comparing the whole vector also checks the count: one request for each run, with no
        // retry after the failure.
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
        // Forgets the earlier rows' dialogs, so that a size of 1 and index 0 refer to this row's
        // run.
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
        // Exactly two messages, and in this order: the status text, then the preselected folder.
        ASSERT_EQ(browse.sent.size(), 2u);
        EXPECT_EQ(browse.sent[0].message, BFFM_SETSTATUSTEXTA);
        EXPECT_EQ(browse.sent[0].wParam, 0u);
        EXPECT_FALSE(browse.sent[0].textIsNull);
        EXPECT_EQ(browse.sent[0].text, row.statusText);
        EXPECT_EQ(browse.sent[1].message, BFFM_SETSELECTIONA);
        // For this message a wParam of 1 says that the text is a path; 0 would announce an id
        // list.
        EXPECT_EQ(browse.sent[1].wParam, 1u);
        EXPECT_FALSE(browse.sent[1].textIsNull);
        EXPECT_EQ(browse.sent[1].text, row.initialDir);
    }
}

TEST_F(BrowseDlgTest, ConfirmedChoiceSetsAllResults) {
    struct Row {
        // The path is UTF-8, while the display name and the expected results are Text in
        // Windows-1251.
        std::string path;  // as the person's side gives it
        Text displayName;
        int icon;
        Text fullPath, folderName;
    };
    // Longer than MAX_PATH on purpose: the expected name keeps MAX_PATH - 1 characters, which
    // leaves room for the closing zero.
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

// The three results are set independently. When the path can't be converted, the new name and icon
// are still taken while the full path stays that of the earlier choice.
TEST_F(BrowseDlgTest, PathConversionNeedsAFittingWindows1251Path) {
    struct Row {
        const char* name;
        std::string path;
        bool converts;
    };
    // The prefix is 5 bytes, so 254 letters make a path of 259 bytes and 255 make 260. The
    // Cyrillic row is 1 + 129 + 1 + 128 = 259 bytes in Windows-1251 but 387 in UTF-8, so a limit
    // applied to the UTF-8 form would refuse it.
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
        // Repeated for every row; otherwise a path converted by one row would still be there in
        // the next and the kept value could not be recognised.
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
    // Cancelled twice: first with nothing chosen yet, where the constructor's values must remain,
    // then after a confirmed choice.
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
    // The last column shows how far Execute got: without the allocator it never asks for the root
    // folder, and with it the one request fails.
    const Row rows[] = {
        {"SHGetMalloc", true, false, 0},
        {"SHGetSpecialFolderLocation", false, true, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ChooseEarlier();
        // Counted after ChooseEarlier, which opens a dialog of its own.
        const std::size_t shown = person.browses.size();
        shell_testing::Hooks& hooks = shell_testing::TheHooks();
        // Starts the request list afresh, so that only the failing run below is counted.
        hooks = {};
        hooks.failGetMalloc = row.failGetMalloc;
        hooks.failSpecialFolderLocation = row.failSpecialFolder;
        dialog.Execute();
        EXPECT_EQ(hooks.specialFolderRequests.size(), row.specialFolderRequests);
        // Only after the request count has been read, since this empties the list too. The next
        // row's ChooseEarlier needs working calls.
        hooks = {};
        EXPECT_EQ(person.browses.size(), shown) << "no dialog after a failure";
        ExpectEarlierKept();
        // Checked in each row as well as in TearDown, so a leak is reported under the name of the
        // call that failed.
        EXPECT_EQ(HeldNow(), before_);
    }
}

// ---- Through the real folder browser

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
    // This test has no fixture to check for leaks, so it takes its own baseline once the dialog is
    // set up.
    const Held before = HeldNow();

    // Arranged before Execute, which doesn't return until the browser closes; the steps run while
    // it is open.
    WhileDialogOpen([&](QDialog& shown) {
        EXPECT_EQ(shown.windowTitle(), QString::fromUtf8("Обзор папок"));
        EXPECT_EQ(LabelText(shown, "title"), ToQString(dialog.Title()));
        EXPECT_EQ(LabelText(shown, "status"), QString::fromUtf8("Выберите папку"));
        // The initial folder went in as Windows-1251 and must come back as the same path in the
        // location box.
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

Text Cp1251(const std::string& utf8) {
    std::string bytes;
    // Not an ASSERT, because those need a function returning void. A failed conversion is reported
    // and the test goes on with whatever bytes there are.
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
    // Points at a folder that is never created, so the desktop and documents settings of the
    // person running the tests don't decide which places appear.
    const EnvOverride config("XDG_CONFIG_HOME", temp / "config");

    struct Row {
        const char* name;
        BrowseRoot root;
        std::string initialDir;
        // Kept apart from the location because the two can differ: with brPersonal nothing is
        // selected in the tree, yet Enter picks the documents folder.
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
                // Checked only with a selection, as there is no current folder to be expanded
                // otherwise.
                EXPECT_TRUE(TreeOf(shown)->isExpanded(TreeOf(shown)->currentIndex()));
            }
            for (const char* place : {"home", "desktop", "documents"}) {
                const bool expected =
                    std::find(row.places.begin(), row.places.end(), place) != row.places.end();
                // A place that isn't offered has no button at all, rather than a disabled one.
                EXPECT_EQ(shown.findChild<QPushButton*>(place) != nullptr, expected) << place;
            }
            QTest::keyClick(shown.findChild<QLineEdit*>("location"), Qt::Key_Return);
            // Read straight after the key press, so Enter must close the browser at once. It stays
            // false if the browser never opened.
            entered = !shown.isVisible();
        });
        dialog.Execute();
        EXPECT_TRUE(entered) << "Enter closes the browser with the opening folder";
        // A new dialog is made for each row, so this path can only come from the Enter just
        // pressed; a cancelled run would leave it empty.
        EXPECT_EQ(dialog.FullPath(), Cp1251(row.location));
    }
}

}  // namespace
