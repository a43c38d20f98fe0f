// The shell's folder browser under the offscreen platform: what it accepts, what it opens on
// and keeps in sight, what it refuses and why, and its new-folder box.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "DialogRuns.h"
#include "Environment.h"
#include "ShellApi.h"
#include "TestFiles.h"
#include "UnderX.h"

namespace {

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

// The kernel's process file system shown at `folder`, as a person might reach /proc, in a
// mount namespace of this thread's own as above.
class KernelMount {
  public:
    explicit KernelMount(const std::string& folder) : folder_(folder) {
        active_ = unshare(CLONE_NEWNS) == 0 &&
                  mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                  mount("/proc", folder.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    ~KernelMount() {
        if (active_) {
            umount2(folder_.c_str(), MNT_DETACH);
        }
    }
    KernelMount(const KernelMount&) = delete;
    KernelMount& operator=(const KernelMount&) = delete;
    bool Active() const { return active_; }

  private:
    std::string folder_;
    bool active_ = false;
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
    const std::string kernel = temp / "процессы";
    for (const std::string& folder : {writable, noWrite, readOnly, kernel}) {
        std::filesystem::create_directory(folder);
    }
    ASSERT_EQ(chmod(writable.c_str(), 0777), 0);
    ASSERT_EQ(chmod(noWrite.c_str(), 0555), 0);
    const ReadOnlyMount mount(readOnly);
    const KernelMount kernelMount(kernel);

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
        // Root passes the access check there, yet no file can be made.
        {"the kernel's own file system", kernel, kAsIs, kernelMount.Active(),
         "часть служебной файловой системы ядра, файлы в ней создавать нельзя"},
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
    std::filesystem::create_directory(theirs + "/sub");
    std::filesystem::create_directory_symlink(theirs, team + "/link");
    ASSERT_EQ(::lchown((team + "/link").c_str(), kNeighbour, kNeighbour), 0);

    // The link is named wherever it stands on the path.
    FolderBrowseAnswer answer;
    for (const std::string& typed : {team + "/link", team + "/link/sub"}) {
        QString problem;
        answer = RunPicker(PickerRequest(temp.Path()), [&](QDialog& shown) {
            PasteLocation(shown, typed);
            Press(shown, QDialogButtonBox::Ok);
            problem = LabelText(shown, "problem");
        });
        EXPECT_FALSE(answer.confirmed) << typed;
        EXPECT_TRUE(problem.startsWith(QString::fromStdString("«" + team +
                                                              "/link» — ссылка "
                                                              "другого пользователя в общей "
                                                              "папке. Выберите саму папку")))
            << problem.toStdString();
    }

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

constexpr const char* kUnderWindowManager = "BREVOLTA_TEST_UNDER_WINDOW_MANAGER";

// A key as a person presses it: to the widget that has the application's focus.
void PressKey(Qt::Key key) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, key);
}

// A folder made with the keys (Space on "Новая папка", its name, Enter) is selected in the
// tree with the focus there, so the next Enter picks it rather than asking for another folder.
// Offscreen, and again on an X server with a window manager, which activates the picker anew
// once the box closes.
TEST(FolderBrowser, EnterPicksAFolderJustMade) {
    TempDir temp;
    const std::string parent = temp / "Письма";
    std::filesystem::create_directories(parent + "/Старое");
    QWidget* focusAfter = nullptr;
    QTreeView* tree = nullptr;
    const FolderBrowseAnswer answer = RunPicker(PickerRequest(temp.Path()), [&](QDialog& shown) {
        QTRY_VERIFY_WITH_TIMEOUT(shown.isActiveWindow(), 10000);
        PasteLocation(shown, parent);
        auto* newFolder = shown.findChild<QPushButton*>("newFolder");
        ASSERT_NE(newFolder, nullptr);
        newFolder->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), newFolder);
        WhileNameBoxOpen(shown, [&](QDialog& ask) {
            QTRY_VERIFY_WITH_TIMEOUT(ask.isActiveWindow(), 10000);
            auto* name = ask.findChild<QLineEdit*>("name");
            ASSERT_NE(name, nullptr);
            QTRY_COMPARE(QApplication::focusWidget(), name);
            name->selectAll();
            name->insert(QStringLiteral(u"Новая"));
            PressKey(Qt::Key_Return);
        });
        PressKey(Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(shown.isActiveWindow(), 10000);
        tree = TreeOf(shown);
        QTRY_COMPARE(QApplication::focusWidget(), tree);
        focusAfter = QApplication::focusWidget();
        EXPECT_EQ(SelectedFolder(shown), parent + "/Новая");
        // Elsewhere Enter would open the box again, which nothing here would close.
        if (focusAfter == tree) {
            PressKey(Qt::Key_Return);
        }
    });
    EXPECT_EQ(focusAfter, tree);
    EXPECT_TRUE(answer.confirmed);
    EXPECT_EQ(answer.path, parent + "/Новая");

    if (std::getenv(kUnderWindowManager)) {
        return;
    }
    RunThisTestUnderX(kUnderWindowManager, temp / "under-x.log", true);
}

}  // namespace
