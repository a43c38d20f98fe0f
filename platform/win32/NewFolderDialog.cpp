#include "NewFolderDialog.h"

#include <sys/stat.h>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cerrno>
#include <string>

#include "KeyboardBack.h"
#include "QtText.h"
#include "Scale.h"
#include "ShellApi.h"
#include "SysError.h"

namespace {

// The system's own words for an error number, from the locale's encoding.
Text SystemReason(int error) {
    return "ошибка "_w + IntToStr(error) + ": "_w + SysErrorMessage(error);
}

// The line where a refusal is said.
class ProblemLine : public QLabel {
  public:
    using QLabel::QLabel;
};

// Assistive tools see a refusal line as a notification named by its text. A screen reader
// announces a notification when it shows, wherever the focus is; a label's showing is not
// announced, and a change of the focused box's name or description reaches it without the
// new text (Qt's bridge sends the object, not the text).
class ProblemAccessible : public QAccessibleWidget {
  public:
    explicit ProblemAccessible(QLabel* line) : QAccessibleWidget(line, QAccessible::Notification) {}

    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Name ? static_cast<QLabel*>(widget())->text()
                                         : QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* DescribeProblemLine(const QString&, QObject* object) {
    auto* line = dynamic_cast<ProblemLine*>(object);
    return line ? new ProblemAccessible(line) : nullptr;
}

}  // namespace

Text Quoted(const QString& text) {
    return "«"_w + FromQString(text) + "»"_w;
}

// Why nothing can be written into `folder`; `error` is what the system said.
Text WriteRefusal(int error, const QString& folder) {
    switch (error) {
        case EACCES:
        case EPERM:
            return "Нет прав на запись в папку "_w + Quoted(folder) + "."_w;
        case EROFS:
            return "Папка "_w + Quoted(folder) +
                   " находится на диске, доступном только для чтения."_w;
        case ENOENT:
            return "Папки "_w + Quoted(folder) + " больше нет."_w;
        default:
            return "Нельзя записывать в папку "_w + Quoted(folder) + " ("_w + SystemReason(error) +
                   ")."_w;
    }
}

QLabel* NewProblemLine(QWidget* parent) {
    static const bool described = [] {
        QAccessible::installFactory(DescribeProblemLine);
        return true;
    }();
    (void)described;
    auto* line = new ProblemLine(parent);
    line->setObjectName(QStringLiteral("problem"));
    line->setWordWrap(true);
    line->setTextFormat(Qt::PlainText);
    line->setStyleSheet(QStringLiteral("color: #b00000"));
    line->hide();
    return line;
}

// Makes `box` as tall as its texts need at its width, after a refusal line has appeared. The
// layout keeps a window only as tall as its widgets' plain minimum, which leaves out the
// lines that wrapped text takes: the box would keep its height and cut its texts.
void GrowToText(QDialog* box) {
    QLayout* layout = box->layout();
    layout->activate();
    const int needed = layout->totalHeightForWidth(box->width());
    if (needed > box->height()) {
        box->resize(box->width(), needed);
    }
}

// Says a refusal under `field`: the line shows it, assistive tools announce it as it shows,
// and it describes the field until it is taken back. A refusal that follows another shows
// anew, so it is announced too.
void ShowRefusal(QLabel* line, QWidget* field, const Text& text) {
    line->hide();
    line->setText(ToQString(text));
    field->setAccessibleDescription(line->text());
    line->show();
}

void TakeBackRefusal(QLabel* line, QWidget* field) {
    line->clear();
    line->hide();
    field->setAccessibleDescription(QString());
}

namespace {

// Asks for the name of a folder to make inside `parent` and makes it. A refused name or a
// failed attempt is explained under the name box, and the person may try another name.
class NewFolderDialog : public QDialog {
  public:
    NewFolderDialog(const QString& parent, UINT flags, QWidget* owner)
        : QDialog(owner), parent_(parent), flags_(flags) {
        setWindowTitle(ToQString("Новая папка"_w));
        setWindowModality(Qt::WindowModal);
        auto* layout = new QVBoxLayout(this);
        auto* label = new QLabel(ToQString("Имя новой папки в "_w + Quoted(parent) + ":"_w), this);
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
        name_ = new QLineEdit(ToQString("Новая папка"_w), this);
        name_->setObjectName(QStringLiteral("name"));
        name_->selectAll();
        label->setBuddy(name_);
        layout->addWidget(name_);
        problem_ = NewProblemLine(this);
        layout->addWidget(problem_);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        buttons->button(QDialogButtonBox::Ok)->setText(ToQString("Создать"_w));
        buttons->button(QDialogButtonBox::Cancel)->setText(ToQString("Отмена"_w));
        layout->addWidget(buttons);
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
        if (name.trimmed().isEmpty()) {
            return Refuse("Введите имя папки."_w);
        }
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
        const QString path = parent_ == QLatin1String("/") ? QLatin1Char('/') + name
                                                           : parent_ + QLatin1Char('/') + name;
        if (flags_ & BIF_RETURNONLYFSDIRS) {
            // Such a folder could not be chosen afterwards.
            if (!cp1251::FromUtf8(QFile::encodeName(path).toStdString(), bytes)) {
                return Refuse(
                    "В пути к папке есть знаки, которых нет в кодировке Windows-1251: "
                    "новую папку здесь нельзя будет выбрать."_w);
            }
            if (bytes.size() + 1 > static_cast<std::size_t>(MAX_PATH)) {
                return Refuse("Путь к новой папке длиннее "_w + IntToStr(MAX_PATH - 1) +
                              " байт. Введите имя покороче."_w);
            }
        }
        if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0) {
            return Refuse(MkdirFailure(errno, name));
        }
        created_ = path;
        accept();
    }

    Text MkdirFailure(int error, const QString& name) const {
        switch (error) {
            case EEXIST:
                return "Папка или файл с именем "_w + Quoted(name) + " уже есть."_w;
            case ENOSPC:
                return "На диске нет места."_w;
            case EDQUOT:
                return "Исчерпана дисковая квота."_w;
            case ENAMETOOLONG:
                return "Слишком длинное имя папки."_w;
            case EACCES:
            case EPERM:
            case EROFS:
            case ENOENT:
                return WriteRefusal(error, parent_);
            default:
                return "Не удалось создать папку ("_w + SystemReason(error) + ")."_w;
        }
    }

    void Refuse(const Text& text) {
        ShowRefusal(problem_, name_, text);
        GrowToText(this);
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
    const KeyboardBack back;
    NewFolderDialog ask(parent, flags, owner);
    return ask.exec() == QDialog::Accepted ? ask.Created() : QString();
}
