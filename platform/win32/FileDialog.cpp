#include "FileDialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>

#include "QtText.h"
#include "WindowHandle.h"

namespace {

// "Text files|*.txt;*.doc|All|*.*" becomes Qt's "Text files (*.txt *.doc)" list. The class
// library's "*.*" means every file, which for Qt is "*".
QStringList NameFilters(const Text& filter) {
    const QStringList parts = ToQString(filter).split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& p : patterns) {
            if (p == QLatin1String("*.*")) {
                p = QStringLiteral("*");
            }
        }
        out << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return out;
}

// The folder a dialog starts in before any file was chosen in it.
QString StartFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QDir(documents).exists() ? documents : QDir::homePath();
}

// Qt's own dialog, so the class library's checks hold on every desktop: a native one closes
// before the program could refuse a name. A refused name keeps the dialog open, as the
// system's dialog does with its own warnings.
class ListFileDialog : public QFileDialog {
  public:
    ListFileDialog(QWidget* parent, const FileDialogRequest& request)
        : QFileDialog(parent, ToQString(request.title)),
          flags_(request.flags),
          opening_(!request.save),
          defaultExt_(ToQString(request.defaultExt)) {
        setOption(QFileDialog::DontUseNativeDialog, true);
        // Qt would add the extension to the name of an existing file that has none, which
        // then could not be opened; opening adds it only where that finds the file.
        if (!opening_ && !defaultExt_.isEmpty()) {
            setDefaultSuffix(defaultExt_);
        }
    }

    void accept() override {
        const QStringList files = selectedFiles();
        if (files.size() != 1) {
            QFileDialog::accept();
            return;
        }
        QString file = files.first();
        const QFileInfo typed(file);
        bool foundWithExt = false;
        if (opening_ && !defaultExt_.isEmpty() && !typed.exists() &&
            !typed.fileName().contains(QLatin1Char('.'))) {
            const QString withExt = typed.absoluteFilePath() + QLatin1Char('.') + defaultExt_;
            foundWithExt = QFileInfo::exists(withExt);
            if (foundWithExt) {
                file = withExt;
            }
        }
        const QFileInfo chosen(file);
        std::string name;
        QString refusal;
        if (flags_ & OFN_PATHMUSTEXIST && !chosen.absoluteDir().exists()) {
            refusal = QStringLiteral("Папка %1 не существует.").arg(chosen.absolutePath());
        } else if (!chosen.isDir() &&
                   !cp1251::FromUtf8(chosen.absoluteFilePath().toStdString(), name)) {
            refusal =
                QStringLiteral("В имени %1 есть символы, которые программа не может сохранить.")
                    .arg(chosen.fileName());
        }
        if (!refusal.isEmpty()) {
            QMessageBox::warning(this, windowTitle(), refusal);
            return;
        }
        if (foundWithExt) {
            // Qt's own check would look for the name as typed.
            chosen_ = file;
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }

    // The file the person confirmed.
    QString Chosen() const {
        if (!chosen_.isEmpty()) {
            return chosen_;
        }
        const QStringList files = selectedFiles();
        return files.isEmpty() ? QString() : files.first();
    }

  private:
    unsigned flags_;
    bool opening_;
    QString defaultExt_;
    QString chosen_;
};

}  // namespace

FileDialogAnswer RunFileDialog(const FileDialogRequest& request) {
    ListFileDialog dialog(QApplication::activeWindow(), request);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.flags & OFN_FILEMUSTEXIST ? QFileDialog::ExistingFile
                                                         : QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !(request.flags & OFN_OVERWRITEPROMPT));
    // The type list shows the descriptions only, as the system's dialog does.
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    const QStringList filters = NameFilters(request.filter);
    dialog.setNameFilters(filters);
    if (request.filterIndex >= 1 && request.filterIndex <= filters.size()) {
        dialog.selectNameFilter(filters[request.filterIndex - 1]);
    }
    dialog.setDirectory(StartFolder());
    if (!request.fileName.IsEmpty()) {
        const QFileInfo last(QString::fromStdString(cp1251::ToUtf8(request.fileName.View())));
        if (last.absoluteDir().exists()) {
            dialog.setDirectory(last.absolutePath());
        }
        dialog.selectFile(last.fileName());
    }
    FileDialogAnswer answer;
    if (dialog.exec() != QDialog::Accepted || dialog.Chosen().isEmpty()) {
        return answer;
    }
    std::string name;
    if (!cp1251::FromUtf8(dialog.Chosen().toStdString(), name)) {
        // A name the code page cannot hold could not be opened again by that name.
        return answer;
    }
    answer.confirmed = true;
    answer.fileName = Text(std::move(name));
    // With the patterns hidden Qt names the selected type by its description alone.
    const QString selected = dialog.selectedNameFilter();
    answer.filterIndex = request.filterIndex;
    for (qsizetype i = 0; i < filters.size(); ++i) {
        if (filters[i] == selected || filters[i].startsWith(selected + QStringLiteral(" ("))) {
            answer.filterIndex = static_cast<int>(i) + 1;
            break;
        }
    }
    return answer;
}
