#include "FileDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>

#include "Dialogs.h"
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

}  // namespace

FileDialogAnswer RunFileDialog(const FileDialogRequest& request) {
    QFileDialog dialog(QApplication::activeWindow(), ToQString(request.title));
    dialog.setOption(QFileDialog::DontUseNativeDialog, false);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.options & OptionBit(ofFileMustExist) ? QFileDialog::ExistingFile
                                                                    : QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite,
                     !(request.options & OptionBit(ofOverwritePrompt)));
    if (!request.defaultExt.IsEmpty()) {
        dialog.setDefaultSuffix(ToQString(request.defaultExt));
    }
    const QStringList filters = NameFilters(request.filter);
    dialog.setNameFilters(filters);
    if (request.filterIndex >= 1 && request.filterIndex <= filters.size()) {
        dialog.selectNameFilter(filters[request.filterIndex - 1]);
    }
    if (!request.fileName.IsEmpty()) {
        const QFileInfo last(QString::fromStdString(cp1251::ToUtf8(request.fileName.View())));
        dialog.setDirectory(last.absolutePath());
        dialog.selectFile(last.fileName());
    }
    FileDialogAnswer answer;
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return answer;
    }
    std::string name;
    if (!cp1251::FromUtf8(dialog.selectedFiles().first().toStdString(), name)) {
        // A name the code page cannot hold could not be opened again by that name.
        return answer;
    }
    answer.confirmed = true;
    answer.fileName = Text(std::move(name));
    answer.filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    return answer;
}
