/*
 * Asks for a folder name in a modal dialog, makes the folder and hands back its full path. OK runs
 * a chain of checks on the typed name, then the system calls; the path is stored and the dialog
 * accepted only after both calls succeed. Each refusal on the way shows its reason and leaves the
 * dialog open for another try. The free function at the end runs the dialog and turns a cancel
 * into a null string.
 */
#include "NewFolderDialog.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cerrno>
#include <string>

#include "KeyboardBack.h"
#include "PosixFile.h"
#include "QtText.h"
#include "Refusal.h"
#include "Scale.h"
#include "ShellApi.h"
#include "Wording.h"

namespace {

// Asks for the name of a folder to make inside `parent` and makes it. A refused name or a
// failed attempt is explained under the name box, and the person may try another name.
class NewFolderDialog : public QDialog {
  public:
    NewFolderDialog(const QString& parent, UINT flags, QWidget* owner)
        : QDialog(owner), parent_(parent), flags_(flags) {
        setWindowTitle(ToQString("Новая папка"_w));
        // Set before exec(), which would otherwise make the dialog modal to the whole application.
        setWindowModality(Qt::WindowModal);
        auto* layout = new QVBoxLayout(this);
        auto* label = new QLabel(
            ToQString("Имя новой папки в "_w + Quoted(FromQString(parent)) + ":"_w), this);
        label->setWordWrap(true);
        // A folder name may hold characters such as < that Qt could take for markup.
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
        name_ = new QLineEdit(ToQString("Новая папка"_w), this);
        name_->setObjectName(QStringLiteral("name"));
        // Typing replaces the suggested name at once.
        name_->selectAll();
        label->setBuddy(name_);
        layout->addWidget(name_);
        problem_ = NewProblemLine(this);
        layout->addWidget(problem_);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        buttons->button(QDialogButtonBox::Ok)->setText(ToQString("Создать"_w));
        buttons->button(QDialogButtonBox::Cancel)->setText(ToQString("Отмена"_w));
        layout->addWidget(buttons);
        // Goes to TryCreate and not to accept(), so OK alone never closes the dialog.
        connect(buttons, &QDialogButtonBox::accepted, this, &NewFolderDialog::TryCreate);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        connect(name_, &QLineEdit::textEdited, this, [this] { TakeBackRefusal(problem_, name_); });
        setMinimumWidth(Scaled(320));
    }

    // The folder made, once the dialog was accepted.
    const QString& Created() const { return created_; }

  private:
    void TryCreate() {
        const QString name = name_->text();
        // Blanks are trimmed for this test only; the folder gets the name as typed.
        if (name.trimmed().isEmpty()) {
            return Refuse("Введите имя папки."_w);
        }
        // With a slash, "a/b" would mean a folder b inside a, not a name in the parent.
        if (name.contains(QLatin1Char('/'))) {
            return Refuse("В имени папки не может быть знака «/»."_w);
        }
        if (name == QLatin1String(".") || name == QLatin1String("..")) {
            return Refuse("Имена «.» и «..» заняты системой. Введите другое имя."_w);
        }
        std::string bytes;
        if (!cp1251::FromUtf8(name.toStdString(), bytes)) {
            return Refuse("В имени есть знаки, которых нет в кодировке Windows-1251."_w);
        }
        // The root already ends in a slash: "/" and "a" give "/a", while "/home" and "a" give
        // "/home/a".
        const QString path = parent_ == QLatin1String("/") ? QLatin1Char('/') + name
                                                           : parent_ + QLatin1Char('/') + name;
        // Looks at the whole path, not just the name, and before mkdir, so a refusal here leaves
        // nothing on the disk.
        if (flags_ & BIF_RETURNONLYFSDIRS) {
            // Such a folder could not be chosen afterwards.
            const Text problem = PathProblem(path, "Новую папку здесь нельзя будет выбрать."_w,
                                             "Введите имя покороче."_w);
            if (!problem.IsEmpty()) {
                return Refuse(problem);
            }
        }
        // Kept in a variable because both system calls below use its bytes.
        const QByteArray encoded = QFile::encodeName(path);
        // No earlier test for an existing folder is needed: mkdir fails with EEXIST by itself. The
        // umask may take bits from 0777.
        if (::mkdir(encoded.constData(), 0777) != 0) {
            return Refuse(MkdirFailure(errno, name));
        }
        // A folder the user could not open or write in again would be no use to pick.
        if (const int error = posixfile::KeepOwnerBitsAt(AT_FDCWD, encoded.constData(), S_IRWXU)) {
            return Refuse(MkdirFailure(error, name));
        }
        created_ = path;
        accept();
    }

    // Takes the error as an argument because one caller has it from errno and the other from a
    // return value.
    Text MkdirFailure(int error, const QString& name) const {
        switch (error) {
            case EEXIST:
                return "Папка или файл с именем "_w + Quoted(FromQString(name)) + " уже есть."_w;
            case ENOSPC:
                return "На диске нет места."_w;
            case EDQUOT:
                return "Исчерпана дисковая квота."_w;
            case ENAMETOOLONG:
                return "Слишком длинное имя папки."_w;
            // These are told as trouble with the parent. For mkdir, ENOENT belongs here too: the
            // name holds no slash, so what is missing lies in the parent's path.
            case EACCES:
            case EPERM:
            case EROFS:
            case ENOENT:
                return WriteRefusal(error, parent_);
            default:
                return "Не удалось создать папку ("_w + SystemErrorWords(error) + ")."_w;
        }
    }

    void Refuse(const Text& text) {
        ShowRefusal(problem_, name_, text);
        GrowToText(this);
        // A click on the button may have taken the focus from the name box.
        name_->setFocus();
    }

    QString parent_;
    UINT flags_;
    QLineEdit* name_ = nullptr;
    QLabel* problem_ = nullptr;
    QString created_;
};

}  // namespace

QString AskForNewFolder(const QString& parent, UINT flags, QWidget* owner) {
    // Declared before the dialog, so it notes the active window before the dialog opens and gives
    // the keyboard back after the dialog is destroyed.
    const KeyboardBack back;
    NewFolderDialog ask(parent, flags, owner);
    return ask.exec() == QDialog::Accepted ? ask.Created() : QString();
}
