// The real open and save dialogs, driven as a person would under the offscreen platform.
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "Application.h"
#include "BrevoltaIdentity.h"
#include "DialogRuns.h"
#include "Dialogs.h"
#include "FileDialog.h"
#include "TestFiles.h"

namespace {

const Text kOpenFilter = "Текстовые файлы|*.tx*;*.dos;*.diz|Все файлы|*.*"_w;

FileDialogRequest OpenRequest() {
    FileDialogRequest request;
    request.title = "Open a list";
    request.filter = kOpenFilter;
    request.defaultExt = "txt";
    request.flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    return request;
}

FileDialogRequest SaveRequest() {
    FileDialogRequest request;
    request.save = true;
    request.title = "Save a list";
    request.filter = "Текстовые файлы|*.txt|Все файлы|*.*"_w;
    request.defaultExt = "txt";
    request.flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;
    return request;
}

// Runs the dialog and `person` on it once it is up; whatever is still open afterwards is
// cancelled, so a failed test never hangs.
FileDialogAnswer RunWith(const FileDialogRequest& request,
                         std::function<void(QFileDialog&)> person) {
    WhileDialogOpen([person = std::move(person)](QDialog& dialog) {
        auto* files = qobject_cast<QFileDialog*>(&dialog);
        ASSERT_NE(files, nullptr) << "no file dialog";
        person(*files);
    });
    return RunFileDialog(request);
}

// Types `name` into the name box and presses Enter. A message box that the dialog raises is
// answered with `reply` and its text kept in `shown`.
void TypeName(QFileDialog& dialog, const QString& name, QString* shown = nullptr,
              QMessageBox::StandardButton reply = QMessageBox::Ok) {
    auto* edit = dialog.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    // With the focus in the name box the dialog takes the typed name over the one selected
    // in its list.
    QApplication::setActiveWindow(&dialog);
    edit->setFocus();
    ASSERT_TRUE(edit->hasFocus());
    edit->setText(name);
    QTimer::singleShot(0, [shown, reply] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            if (shown) {
                *shown = box->text();
            }
            box->button(reply)->click();
        }
    });
    QTest::keyClick(edit, Qt::Key_Return);
}

std::string Utf8(const Text& text) {
    return cp1251::ToUtf8(text.View());
}

TEST(FileDialog, OpensAtTheRememberedFileWithItsType) {
    TempDir dir;
    WriteBytes(dir / "list.dos", "");
    FileDialogRequest request = OpenRequest();
    request.fileName = Text(dir / "list.dos");
    request.filterIndex = 2;
    const FileDialogAnswer answer = RunWith(request, [&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QString("Open a list"));
        EXPECT_EQ(dialog.directory().absolutePath().toStdString(), dir.Path());
        EXPECT_EQ(dialog.findChild<QLineEdit*>("fileNameEdit")->text(), QString("list.dos"));
        // The class library's "*.*" is every file, with or without a dot.
        EXPECT_EQ(dialog.nameFilters(),
                  QStringList({"Текстовые файлы (*.tx* *.dos *.diz)", "Все файлы (*)"}));
        EXPECT_TRUE(QString("Все файлы (*)").startsWith(dialog.selectedNameFilter()));
        QTest::keyClick(dialog.findChild<QLineEdit*>("fileNameEdit"), Qt::Key_Return);
    });
    EXPECT_TRUE(answer.confirmed);
    EXPECT_EQ(Utf8(answer.fileName), dir / "list.dos");
    EXPECT_EQ(answer.filterIndex, 2);
}

// A name typed without an extension gets ".txt" where that finds the file; a file that has
// no extension opens as it is.
TEST(FileDialog, OpeningAddsTheDefaultExtensionOnlyToFindAFile) {
    TempDir dir;
    WriteBytes(dir / "list.txt", "");
    WriteBytes(dir / "README", "");
    for (const auto& [typed, chosen] : std::vector<std::pair<std::string, std::string>>{
             {"list", "list.txt"}, {"README", "README"}}) {
        FileDialogRequest request = OpenRequest();
        request.fileName = Text(dir / "list.txt");
        const FileDialogAnswer answer = RunWith(
            request, [&](QFileDialog& dialog) { TypeName(dialog, QString::fromStdString(typed)); });
        EXPECT_TRUE(answer.confirmed) << typed;
        EXPECT_EQ(Utf8(answer.fileName), dir / chosen) << typed;
    }
}

// Only a plain file holds a list: the dialog says what else was chosen and stays open, so the
// box keeps its text and the person chooses again.
TEST(FileDialog, OpeningRefusesWhatIsNoPlainFile) {
    TempDir dir;
    WriteBytes(dir / "list.txt", "");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/null", dir / "device");
    const struct {
        const char* name;
        const char* said;
    } rows[] = {
        {"pipe", "«pipe» — именованный канал, а не файл с текстом"},
        {"device", "«device» — устройство, а не файл с текстом"},
    };
    for (const auto& row : rows) {
        QString shown;
        bool stayed = false;
        const FileDialogAnswer answer = RunWith(OpenRequest(), [&](QFileDialog& dialog) {
            dialog.setDirectory(QString::fromStdString(dir.Path()));
            TypeName(dialog, QString::fromUtf8(row.name), &shown);
            stayed = dialog.isVisible();
            TypeName(dialog, "list.txt");
        });
        EXPECT_TRUE(stayed) << row.name;
        EXPECT_TRUE(shown.startsWith(QString::fromUtf8(row.said))) << shown.toStdString();
        EXPECT_TRUE(answer.confirmed) << row.name;
        EXPECT_EQ(Utf8(answer.fileName), dir / "list.txt") << row.name;
    }
}

TEST(FileDialog, SavingChecksTheFolderAndAsksBeforeReplacing) {
    TempDir dir;
    WriteBytes(dir / "old.txt", "old");
    FileDialogRequest request = SaveRequest();
    request.fileName = Text(dir / "old.txt");

    QString missingFolder, replace;
    FileDialogAnswer answer = RunWith(request, [&](QFileDialog& dialog) {
        TypeName(dialog, QString::fromStdString(dir / "missing/new"), &missingFolder);
        ASSERT_TRUE(dialog.isVisible());
        TypeName(dialog, "old", &replace, QMessageBox::No);
        ASSERT_TRUE(dialog.isVisible());
        TypeName(dialog, "new");
    });
    EXPECT_TRUE(
        missingFolder.contains("«" + QString::fromStdString(dir / "missing") + "» не существует"))
        << missingFolder.toStdString();
    EXPECT_TRUE(replace.contains("old.txt")) << replace.toStdString();
    EXPECT_TRUE(answer.confirmed);
    EXPECT_EQ(Utf8(answer.fileName), dir / "new.txt");
    EXPECT_EQ(answer.filterIndex, 1);
    EXPECT_EQ(ReadBytes(dir / "old.txt"), "old");

    // A name the code page cannot hold could never be opened again: refused, not cancelled.
    QString unkeepable;
    answer = RunWith(request, [&](QFileDialog& dialog) {
        TypeName(dialog, QString::fromUtf8("列表"), &unkeepable);
        ASSERT_TRUE(dialog.isVisible());
        TypeName(dialog, QString::fromUtf8("Список"));
    });
    EXPECT_TRUE(unkeepable.startsWith(QString::fromUtf8("В имени «列表")))
        << unkeepable.toStdString();
    EXPECT_TRUE(answer.confirmed);
    EXPECT_EQ(Utf8(answer.fileName), dir / "Список.txt");
}

// With the application object up, Qt's own texts in the dialogs are Russian too, whatever the
// locale says; the program's texts are Russian already.
TEST(FileDialog, QtsOwnTextsAreRussian) {
    TempDir dir;
    WriteBytes(dir / "old.txt", "old");
    FileDialogRequest request = SaveRequest();
    request.fileName = Text(dir / "old.txt");
    auto labelText = [](QFileDialog& dialog, const char* name) {
        auto* label = dialog.findChild<QLabel*>(name);
        return label ? label->text() : QString();
    };
    {
        TApplication application(kBrevolta);
        QString replace;
        RunWith(request, [&](QFileDialog& dialog) {
            EXPECT_EQ(labelText(dialog, "lookInLabel"), QString::fromUtf8("Перейти к:"));
            EXPECT_EQ(labelText(dialog, "fileNameLabel"), QString::fromUtf8("&Имя файла:"));
            EXPECT_EQ(labelText(dialog, "fileTypeLabel"), QString::fromUtf8("Типы файлов:"));
            auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
            ASSERT_NE(buttons, nullptr);
            EXPECT_EQ(buttons->button(QDialogButtonBox::Save)->text(),
                      QString::fromUtf8("&Сохранить"));
            EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(),
                      QString::fromUtf8("Отмена"));
            TypeName(dialog, "old", &replace, QMessageBox::No);
        });
        EXPECT_EQ(replace, QString::fromUtf8("old.txt уже существует.\nЗаменить его?"));
    }
    // The translation leaves with the application object.
    RunWith(request, [&](QFileDialog& dialog) {
        EXPECT_EQ(labelText(dialog, "lookInLabel"), QString("Look in:"));
    });
}

// Before any file was chosen a dialog starts in the documents folder, or at home without one.
TEST(FileDialog, StartsInDocumentsOrHome) {
    TempDir home;
    const std::optional<std::string> savedHome =
        std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
    const std::optional<std::string> savedConfig =
        std::getenv("XDG_CONFIG_HOME") ? std::optional<std::string>(std::getenv("XDG_CONFIG_HOME"))
                                       : std::nullopt;
    setenv("HOME", home.Path().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    std::string folders[2];
    for (std::string& folder : folders) {
        RunWith(OpenRequest(), [&](QFileDialog& dialog) {
            folder = dialog.directory().absolutePath().toStdString();
        });
        std::filesystem::create_directory(home / "Documents");
    }
    savedHome ? setenv("HOME", savedHome->c_str(), 1) : unsetenv("HOME");
    if (savedConfig) {
        setenv("XDG_CONFIG_HOME", savedConfig->c_str(), 1);
    }
    EXPECT_EQ(folders[0], home.Path());
    EXPECT_EQ(folders[1], home / "Documents");
}

}  // namespace
