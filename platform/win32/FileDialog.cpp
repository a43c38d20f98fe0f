#include "FileDialog.h"

#include <sys/stat.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTreeView>
#include <algorithm>

#include "QtText.h"
#include "WindowHandle.h"
#include "Wording.h"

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

const QLocale& Russian() {
    static const QLocale russian(QLocale::Russian, QLocale::Russia);
    return russian;
}

// A count of bytes as a Russian text writes it: "1 байт", "92 байта", "1 000 байт"; from a
// kilobyte on in the units of 1024 ("1,50 МБ").
QString SizeText(qint64 bytes) {
    if (bytes >= 1024) {
        return Russian().formattedDataSize(bytes, 2, QLocale::DataSizeTraditionalFormat);
    }
    return Russian().toString(bytes) + QLatin1Char(' ') +
           ToQString(PluralForm(bytes, "байт"_w, "байта"_w, "байт"_w));
}

QString DateText(const QDateTime& time) {
    return Russian().toString(time, QStringLiteral("dd.MM.yyyy HH:mm"));
}

// The dialog's list in the program's language whatever the locale: Qt names a folder's type
// "Folder" and gives sizes as "92 байты" or "1,50 MiB" even in a Russian locale, and its
// dates follow the locale.
class RussianColumns : public QIdentityProxyModel {
  public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || index.column() < 1 || index.column() > 3) {
            return QIdentityProxyModel::data(index, role);
        }
        const QModelIndex source = mapToSource(index);
        const QFileInfo info = files->fileInfo(source);
        switch (index.column()) {
            case 1:
                return info.isDir() ? QString() : SizeText(files->size(source));
            case 2:
                if (info.isDir()) {
                    return QString::fromUtf8("Папка");
                }
                if (!info.isFile()) {
                    return QString::fromUtf8(info.isSymLink() ? "Ярлык" : "Неизвестно");
                }
                return QIdentityProxyModel::data(index, role);
            default:
                return DateText(files->lastModified(source));
        }
    }
};

// Why `chosen` cannot be loaded as a list: only a plain file holds one. A pipe would give
// whatever its writer sends (nothing, without one), a device or a socket no text at all.
// Empty for a plain file, and for a name that is not there (the load says so).
QString NotAFileToLoad(const QFileInfo& chosen) {
    struct stat info {};
    if (::stat(QFile::encodeName(chosen.absoluteFilePath()).constData(), &info) != 0 ||
        S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) {
        return {};
    }
    const char* what = S_ISFIFO(info.st_mode)   ? "именованный канал"
                       : S_ISSOCK(info.st_mode) ? "сокет"
                       : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? "устройство"
                                                                        : "не обычный файл";
    return QStringLiteral(
               "%1 — %2, а не файл с текстом: загрузить из него список нельзя. "
               "Выберите обычный файл.")
        .arg(QuotedQString(chosen.fileName()), QString::fromUtf8(what));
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
        setProxyModel(new RussianColumns(this));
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
            refusal =
                QStringLiteral("Папка %1 не существует.").arg(QuotedQString(chosen.absolutePath()));
        } else if (opening_ && !chosen.isDir()) {
            refusal = NotAFileToLoad(chosen);
        }
        if (refusal.isEmpty() && !chosen.isDir() &&
            !cp1251::FromUtf8(chosen.absoluteFilePath().toStdString(), name)) {
            refusal =
                QStringLiteral("В имени %1 есть символы, которые программа не может сохранить.")
                    .arg(QuotedQString(chosen.fileName()));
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

  protected:
    // Qt sizes the columns for English samples ("128.88 GB", "mp3Folder"): wide enough now
    // for the Russian texts the columns hold, and the dialog wide enough for the columns, as
    // far as the screen allows. A column a person made wider keeps its width.
    void showEvent(QShowEvent* event) override {
        QFileDialog::showEvent(event);
        auto* view = findChild<QTreeView*>(QStringLiteral("treeView"));
        if (!view) {
            return;
        }
        QHeaderView* header = view->header();
        const QFontMetrics metrics(view->font());
        auto widest = [&](const QStringList& samples) {
            int width = 0;
            for (const QString& sample : samples) {
                width = std::max(width, metrics.horizontalAdvance(sample));
            }
            // The room a cell leaves beside its text, as the view measures a column's content.
            return width + 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) +
                   2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 2;
        };
        const QMimeDatabase types;
        const QString textFile = types.mimeTypeForName(QStringLiteral("text/plain")).comment();
        const int wanted[] = {
            header->sectionSize(0),
            widest({SizeText(1000), SizeText(qint64{1000} * 1024 * 1024 - 1),
                    header->model()->headerData(1, Qt::Horizontal).toString()}),
            widest({QString::fromUtf8("Папка"), textFile,
                    header->model()->headerData(2, Qt::Horizontal).toString()}),
            widest({DateText(QDateTime(QDate(2000, 12, 28), QTime(20, 0))),
                    header->model()->headerData(3, Qt::Horizontal).toString()}),
        };
        int total = 0;
        for (int column = 0; column < 4; ++column) {
            if (column > 0 && header->sectionSize(column) < wanted[column]) {
                header->resizeSection(column, wanted[column]);
            }
            total += header->isSectionHidden(column) ? 0 : header->sectionSize(column);
        }
        // Room for the vertical scroll bar of a long list too.
        const int missing = total - view->viewport()->width() +
                            style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
        if (missing > 0) {
            const QScreen* screen = this->screen();
            const int room = screen ? screen->availableGeometry().width() : width() + missing;
            resize(std::min(width() + missing, std::max(room, width())), height());
        }
    }

  private:
    unsigned flags_;
    bool opening_;
    QString defaultExt_;
    QString chosen_;
};

}  // namespace

FileDialogAnswer RunFileDialog(const FileDialogRequest& request) {
    // Qt's dialog keeps its history in the user's QtProject.conf and has no switch against
    // it; the program keeps no state but its launch counter, so Qt's user settings go to a
    // folder that cannot exist, and nothing is written, for root too.
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
    }
    // The names of file types come from the system's list of them in the language of the
    // default locale: Russian while the dialog lives, whatever the locale. The dialog's
    // background reader only reads the setting, and is gone before it is put back.
    struct RussianTypeNames {
        const QLocale saved;
        RussianTypeNames() { QLocale::setDefault(Russian()); }
        ~RussianTypeNames() { QLocale::setDefault(saved); }
    } russianTypeNames;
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
