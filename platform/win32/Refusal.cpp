#include "Refusal.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <cerrno>
#include <string>

#include "PosixFile.h"
#include "QtText.h"
#include "Win32.h"
#include "Wording.h"

namespace {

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

Text WriteRefusal(int error, const QString& folder) {
    const Text quoted = Quoted(FromQString(folder));
    switch (error) {
        case EACCES:
        case EPERM:
            return "Нет прав на запись в папку "_w + quoted + "."_w;
        case EROFS:
            return "Папка "_w + quoted + " находится на диске, доступном только для чтения."_w;
        case ENOENT:
            return "Папки "_w + quoted + " больше нет."_w;
        case posixfile::kNoFilesOnFileSystem:
            return "Папка "_w + quoted +
                   " — часть служебной файловой системы ядра, файлы в ней создавать нельзя."_w;
        default:
            return "Нельзя записывать в папку "_w + quoted + " ("_w + SystemErrorWords(error) +
                   ")."_w;
    }
}

Text PathProblem(const QString& path, const Text& advice, const Text& adviceIfTooLong) {
    std::string bytes;
    if (!cp1251::FromUtf8(QFile::encodeName(path).toStdString(), bytes)) {
        return "В пути к папке есть знаки, которых нет в кодировке Windows-1251. "_w + advice;
    }
    if (bytes.size() + 1 > static_cast<std::size_t>(MAX_PATH)) {
        return "Путь к папке длиннее "_w + IntToStr(MAX_PATH - 1) + " байт. "_w + adviceIfTooLong;
    }
    return Text();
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

// The layout keeps a window only as tall as its widgets' plain minimum, which leaves out the
// lines that wrapped text takes: the box would keep its height and cut its texts.
void GrowToText(QDialog* box) {
    QLayout* layout = box->layout();
    layout->activate();
    const int needed = layout->totalHeightForWidth(box->width());
    if (needed > box->height()) {
        box->resize(box->width(), needed);
    }
}

// A refusal that follows another shows anew, so it is announced too.
void ShowRefusal(QLabel* line, QWidget* field, const Text& text) {
    line->hide();
    line->setText(ToQString(text));
    field->setAccessibleDescription(line->text());
    line->show();
}

void TakeBackRefusal(QLabel* line, QWidget* field) {
    line->clear();
    line->hide();
    // Called at every key: Qt tells assistive tools of every description set, even the same.
    if (!field->accessibleDescription().isEmpty()) {
        field->setAccessibleDescription(QString());
    }
}
