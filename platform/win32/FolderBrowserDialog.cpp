#include "FolderBrowserDialog.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTreeView>
#include <QVBoxLayout>
#include <cerrno>
#include <memory>
#include <utility>

#include "NewFolderDialog.h"
#include "QtText.h"
#include "Refusal.h"
#include "Scale.h"
#include "ShellApi.h"
#include "WindowHandle.h"
#include "Wording.h"

namespace {

QWidget* WindowOf(HWND handle) {
    if (!handle) {
        return nullptr;
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (WindowHandleOf(widget) == handle) {
            return widget;
        }
    }
    return nullptr;
}

bool IsUnder(const QString& path, const QString& root) {
    return root == QLatin1String("/") || path == root || path.startsWith(root + QLatin1Char('/'));
}

// 0 when this user may create files in `folder` (a new folder is made in it), otherwise the
// reason. The effective ids decide, as they do for the files the program creates.
int WriteAccessError(const QString& folder) {
    if (faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK | X_OK, AT_EACCESS) == 0) {
        return 0;
    }
    return errno;
}

class FolderBrowserDialog : public QDialog {
  public:
    FolderBrowserDialog(const FolderBrowseRequest& request, QWidget* owner)
        : QDialog(owner), flags_(request.flags) {
        root_ = QDir::cleanPath(QFile::decodeName(QByteArray::fromStdString(request.rootPath)));
        if (root_.isEmpty()) {
            root_ = QStringLiteral("/");
        }
        setWindowTitle(ToQString("Обзор папок"_w));
        setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
        resize(Scaled(400), Scaled(460));

        auto* layout = new QVBoxLayout(this);
        title_ = new QLabel(ToQString(request.title), this);
        title_->setObjectName(QStringLiteral("title"));
        title_->setWordWrap(true);
        title_->setTextFormat(Qt::PlainText);
        title_->setVisible(request.hasTitle);
        if (request.hasTitle) {
            // Read out with the dialog's name when it opens.
            setAccessibleDescription(title_->text());
        }
        layout->addWidget(title_);

        status_ = new QLabel(this);
        status_->setObjectName(QStringLiteral("status"));
        status_->setWordWrap(true);
        status_->setTextFormat(Qt::PlainText);
        status_->setVisible((flags_ & BIF_STATUSTEXT) != 0);
        layout->addWidget(status_);

        AddPlaces(layout);

        model_ = new QFileSystemModel(this);
        // The widgets' provider, as the file dialogs have it: the icon theme's folders, or
        // the style's own when there is no theme.
        model_->setIconProvider(&icons_);
        model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
        model_->setReadOnly(true);
        model_->setRootPath(root_);
        tree_ = new QTreeView(this);
        tree_->setObjectName(QStringLiteral("tree"));
        tree_->setAccessibleName(ToQString("Папки"_w));
        tree_->setModel(model_);
        tree_->setRootIndex(model_->index(root_));
        tree_->setHeaderHidden(true);
        for (int column = 1; column < model_->columnCount(); ++column) {
            tree_->hideColumn(column);
        }
        layout->addWidget(tree_, 1);

        auto* locationRow = new QHBoxLayout;
        auto* locationLabel = new QLabel(ToQString("Папка:"_w), this);
        location_ = new QLineEdit(root_, this);
        location_->setObjectName(QStringLiteral("location"));
        locationLabel->setBuddy(location_);
        locationRow->addWidget(locationLabel);
        locationRow->addWidget(location_, 1);
        layout->addLayout(locationRow);

        problem_ = NewProblemLine(this);
        layout->addWidget(problem_);

        auto* bottomRow = new QHBoxLayout;
        auto* newFolder = new QPushButton(ToQString("Новая папка"_w), this);
        newFolder->setObjectName(QStringLiteral("newFolder"));
        newFolder->setAutoDefault(false);
        bottomRow->addWidget(newFolder);
        bottomRow->addStretch(1);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
        buttons->button(QDialogButtonBox::Cancel)->setText(ToQString("Отмена"_w));
        bottomRow->addWidget(buttons);
        layout->addLayout(bottomRow);

        connect(buttons, &QDialogButtonBox::accepted, this, &FolderBrowserDialog::TryAccept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        connect(newFolder, &QPushButton::clicked, this, &FolderBrowserDialog::MakeFolder);
        connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this](const QModelIndex& current) {
                    if (current.isValid()) {
                        location_->setText(model_->filePath(current));
                        ClearProblem();
                    }
                });
        connect(location_, &QLineEdit::textEdited, this, [this] { ClearProblem(); });
        // The model lists folders in the background and sorts them afterwards: rows that
        // arrive above the folder just selected push it down, out of sight. Bring it back
        // each time, until the person moves on.
        connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { Reveal(); });
        connect(model_, &QAbstractItemModel::layoutChanged, this, [this] { Reveal(); });
        connect(tree_->verticalScrollBar(), &QScrollBar::actionTriggered, this,
                [this] { revealing_.clear(); });
        tree_->installEventFilter(this);
        tree_->viewport()->installEventFilter(this);

        // Enter on the opening state picks the home folder, where the user can write, not
        // the top of the tree.
        const QString home = QDir::cleanPath(QDir::homePath());
        if (home != root_ && IsUnder(home, root_) && QFileInfo(home).isDir()) {
            Select(home);
        }
        location_->setFocus();
    }

    ~FolderBrowserDialog() override {
        // The model's background scan uses the icon provider: stop it first.
        tree_->setModel(nullptr);
        delete model_;
    }

    // Follows the callback's messages: the status line and the folder to preselect. An
    // empty selection leaves the opening one.
    void Refresh(const FolderBrowserWindow& window) {
        status_->setText(ToQString(window.statusText));
        if (!window.selection.IsEmpty()) {
            Select(QFile::decodeName(
                QByteArray::fromStdString(cp1251::ToUtf8(window.selection.View()))));
        }
    }

    const FolderBrowseAnswer& Answer() const { return answer_; }

  protected:
    // The tree's size is known only now: bring the opening folder into view again.
    void showEvent(QShowEvent* event) override {
        QDialog::showEvent(event);
        Reveal();
    }

    // A person at work in the tree decides what it shows from then on.
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::KeyPress:
            case QEvent::Wheel:
                revealing_.clear();
                break;
            default:
                break;
        }
        return QDialog::eventFilter(watched, event);
    }

  private:
    // The user's home, desktop and documents folders, one click away when they exist
    // under the root.
    void AddPlaces(QVBoxLayout* layout) {
        const QString home = QDir::cleanPath(QDir::homePath());
        auto standard = [](QStandardPaths::StandardLocation location) {
            const QString path = QStandardPaths::writableLocation(location);
            return path.isEmpty() ? path : QDir::cleanPath(path);
        };
        auto* row = new QHBoxLayout;
        QStringList offered;
        auto offer = [&](const QString& path, const Text& caption, const char* name,
                         const char* iconName) {
            if (path.isEmpty() || path == root_ || offered.contains(path) ||
                !IsUnder(path, root_) || !QFileInfo(path).isDir()) {
                return;
            }
            auto* button = new QPushButton(ToQString(caption), this);
            button->setObjectName(QLatin1String(name));
            button->setIcon(QIcon::fromTheme(QLatin1String(iconName),
                                             icons_.icon(QAbstractFileIconProvider::Folder)));
            button->setAutoDefault(false);
            connect(button, &QPushButton::clicked, this, [this, path] { Select(path); });
            row->addWidget(button);
            offered << path;
        };
        offer(home, "Домашняя папка"_w, "home", "user-home");
        offer(standard(QStandardPaths::DesktopLocation), "Рабочий стол"_w, "desktop",
              "user-desktop");
        offer(standard(QStandardPaths::DocumentsLocation), "Документы"_w, "documents",
              "folder-documents");
        if (offered.isEmpty()) {
            delete row;
            return;
        }
        row->addStretch(1);
        layout->addLayout(row);
    }

    // Selects, opens and shows a folder under the root; anything else leaves all as it is.
    void Select(const QString& path) {
        const QString clean = QDir::cleanPath(path);
        if (!IsUnder(clean, root_) || !QFileInfo(clean).isDir()) {
            return;
        }
        const QModelIndex index = model_->index(clean);
        if (index.isValid() && clean != root_) {
            revealing_ = clean;
            tree_->setCurrentIndex(index);
            tree_->expand(index);
            Reveal();
        } else {
            revealing_.clear();
            tree_->setCurrentIndex(QModelIndex());
        }
        location_->setText(clean);
        ClearProblem();
    }

    void Reveal() {
        if (revealing_.isEmpty()) {
            return;
        }
        const QModelIndex index = model_->index(revealing_);
        if (index.isValid()) {
            tree_->scrollTo(index, QAbstractItemView::PositionAtCenter);
        }
    }

    // The typed text as an absolute folder path: "~" is the home folder, and a relative
    // path starts at the folder selected in the tree, or at its root when none is.
    QString Resolve(const QString& typed) const {
        QString path = typed;
        if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/"))) {
            path = QDir::homePath() + path.mid(1);
        } else if (QDir::isRelativePath(path)) {
            const QModelIndex selected = tree_->currentIndex();
            path =
                (selected.isValid() ? model_->filePath(selected) : root_) + QLatin1Char('/') + path;
        }
        return QDir::cleanPath(path);
    }

    // The folder in the location box when it is one the browser may offer, or why not.
    QString LocatedFolder(Text& problem) const {
        const QString typed = location_->text();
        if (typed.isEmpty()) {
            problem = "Укажите папку."_w;
            return {};
        }
        const QString path = Resolve(typed);
        if (!IsUnder(path, root_)) {
            problem = "Папка должна находиться внутри "_w + Quoted(FromQString(root_)) + "."_w;
            return {};
        }
        const QFileInfo found(path);
        if (found.isDir()) {
            return path;
        }
        if (found.isFile()) {
            problem = Quoted(FromQString(path)) + " — это файл, а не папка."_w;
        } else if (found.exists()) {
            problem = Quoted(FromQString(path)) + " — это не папка."_w;
        } else {
            problem = "Папки "_w + Quoted(FromQString(path)) + " нет."_w;
        }
        return {};
    }

    void TryAccept() {
        Text problem;
        const QString path = LocatedFolder(problem);
        if (path.isEmpty()) {
            return ShowProblem(problem);
        }
        if (flags_ & BIF_RETURNONLYFSDIRS) {
            // The program receives the path as Windows-1251 text in a MAX_PATH buffer.
            const Text advice = "Выберите другую папку."_w;
            problem = PathProblem(path, advice, advice);
            if (!problem.IsEmpty()) {
                return ShowProblem(problem);
            }
        }
        // Opened once, now: the checks below and the program's files are for this very
        // folder, whatever takes its path afterwards. One the user cannot write into would
        // fail only after the choice, for every file.
        posixfile::ChosenFolder chosen =
            posixfile::OpenChosenFolder(QFile::encodeName(path).toStdString());
        if (chosen.othersLink) {
            // Named as the link on the way, which may stand anywhere on the path.
            return ShowProblem(Quoted(FromQString(QFile::decodeName(chosen.link.c_str()))) +
                               " — ссылка другого пользователя в общей папке. Выберите саму "
                               "папку, на которую она ведёт."_w);
        }
        if (!chosen.folder.IsOpen()) {
            return ShowProblem(WriteRefusal(chosen.folder.Error(), path) +
                               " Выберите другую папку."_w);
        }
        answer_.folder = std::make_shared<const posixfile::FileHandle>(std::move(chosen.folder));
        answer_.confirmed = true;
        answer_.path = QFile::encodeName(path).toStdString();
        const QString name = QFileInfo(path).fileName();
        answer_.displayName = FromQString(name.isEmpty() ? path : name);
        answer_.iconIndex = 0;
        accept();
    }

    // Makes a folder, named by the person, inside the one in the location box.
    void MakeFolder() {
        Text problem;
        const QString parent = LocatedFolder(problem);
        if (parent.isEmpty()) {
            return ShowProblem(problem);
        }
        if (const int error = WriteAccessError(parent)) {
            return ShowProblem(WriteRefusal(error, parent) + " Выберите другую папку."_w);
        }
        const QString created = AskForNewFolder(parent, flags_, this);
        if (!created.isEmpty()) {
            Select(created);
            // The model adds the new folder at the end and sorts again only for another
            // column: sort by a hidden one and back to put the folder in its place.
            model_->sort(1);
            model_->sort(0);
            // The person made the folder to pick it: Enter in the tree now does, where on
            // the button it would ask for another folder.
            tree_->setFocus(Qt::OtherFocusReason);
        }
    }

    void ShowProblem(const Text& text) {
        ShowRefusal(problem_, location_, text);
        GrowToText(this);
        location_->setFocus();
    }

    void ClearProblem() { TakeBackRefusal(problem_, location_); }

    UINT flags_;
    QString root_;
    QFileIconProvider icons_;
    QLabel* title_ = nullptr;
    QLabel* status_ = nullptr;
    QFileSystemModel* model_ = nullptr;
    QTreeView* tree_ = nullptr;
    QLineEdit* location_ = nullptr;
    QLabel* problem_ = nullptr;
    QString revealing_;  // the folder to keep in sight while the tree loads
    FolderBrowseAnswer answer_;
};

}  // namespace

FolderBrowseAnswer RunFolderBrowserDialog(const FolderBrowseRequest& request,
                                          FolderBrowserWindow& window) {
    FolderBrowserDialog dialog(request, WindowOf(request.owner));
    // While it is open the browser is the active window, as the callback's messages expect.
    SetWindowHandle(&dialog, &window);
    window.onChanged = [&dialog, &window] { dialog.Refresh(window); };
    // The window outlives the dialog: leave it nothing that points at the dialog.
    struct Detach {
        FolderBrowserWindow& window;
        ~Detach() { window.onChanged = nullptr; }
    } detach{window};
    window.Initialized();
    dialog.exec();
    return dialog.Answer();
}
