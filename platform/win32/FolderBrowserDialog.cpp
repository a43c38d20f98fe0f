#include "FolderBrowserDialog.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeView>
#include <QVBoxLayout>

#include "QtText.h"
#include "ShellApi.h"
#include "WindowHandle.h"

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
        resize(380, 440);

        auto* layout = new QVBoxLayout(this);
        title_ = new QLabel(ToQString(request.title), this);
        title_->setObjectName(QStringLiteral("title"));
        title_->setWordWrap(true);
        title_->setTextFormat(Qt::PlainText);
        title_->setVisible(request.hasTitle);
        layout->addWidget(title_);

        status_ = new QLabel(this);
        status_->setObjectName(QStringLiteral("status"));
        status_->setWordWrap(true);
        status_->setTextFormat(Qt::PlainText);
        status_->setVisible((flags_ & BIF_STATUSTEXT) != 0);
        layout->addWidget(status_);

        AddPlaces(layout);

        model_ = new QFileSystemModel(this);
        model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
        model_->setReadOnly(true);
        model_->setRootPath(root_);
        tree_ = new QTreeView(this);
        tree_->setObjectName(QStringLiteral("tree"));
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

        problem_ = new QLabel(this);
        problem_->setObjectName(QStringLiteral("problem"));
        problem_->setWordWrap(true);
        problem_->setTextFormat(Qt::PlainText);
        problem_->setStyleSheet(QStringLiteral("color: #b00000"));
        problem_->hide();
        layout->addWidget(problem_);

        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
        buttons->button(QDialogButtonBox::Cancel)->setText(ToQString("Отмена"_w));
        layout->addWidget(buttons);

        connect(buttons, &QDialogButtonBox::accepted, this, &FolderBrowserDialog::TryAccept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this](const QModelIndex& current) {
                    if (current.isValid()) {
                        location_->setText(model_->filePath(current));
                        ClearProblem();
                    }
                });
        connect(location_, &QLineEdit::textEdited, this, [this] { ClearProblem(); });
        location_->setFocus();
    }

    // Follows the callback's messages: the status line and the folder to preselect.
    void Refresh(const FolderBrowserWindow& window) {
        status_->setText(ToQString(window.statusText));
        if (!window.selection.IsEmpty()) {
            Select(QFile::decodeName(
                QByteArray::fromStdString(cp1251::ToUtf8(window.selection.View()))));
        }
    }

    const FolderBrowseAnswer& Answer() const { return answer_; }

  private:
    // The user's home and desktop folders, one click away when they lie under the root.
    void AddPlaces(QVBoxLayout* layout) {
        const QString home = QDir::cleanPath(QDir::homePath());
        const QString desktop =
            QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
        auto* row = new QHBoxLayout;
        int offered = 0;
        auto offer = [&](const QString& path, const Text& caption, const char* name) {
            if (path.isEmpty() || path == root_ || !IsUnder(path, root_) ||
                !QFileInfo(path).isDir()) {
                return;
            }
            auto* button = new QPushButton(ToQString(caption), this);
            button->setObjectName(QLatin1String(name));
            button->setAutoDefault(false);
            connect(button, &QPushButton::clicked, this, [this, path] { Select(path); });
            row->addWidget(button);
            ++offered;
        };
        offer(home, "Домашняя папка"_w, "home");
        if (desktop != home) {
            offer(desktop, "Рабочий стол"_w, "desktop");
        }
        if (offered == 0) {
            delete row;
            return;
        }
        row->addStretch(1);
        layout->addLayout(row);
    }

    void Select(const QString& path) {
        const QString clean = QDir::cleanPath(path);
        if (!IsUnder(clean, root_) || !QFileInfo(clean).isDir()) {
            return;
        }
        const QModelIndex index = model_->index(clean);
        if (index.isValid() && clean != root_) {
            tree_->setCurrentIndex(index);
            tree_->scrollTo(index);
        }
        location_->setText(clean);
        ClearProblem();
    }

    // The typed text as an absolute folder path: "~" is the home folder, and a relative
    // path starts at the root of the tree.
    QString Resolve(const QString& typed) const {
        QString path = typed;
        if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/"))) {
            path = QDir::homePath() + path.mid(1);
        } else if (QDir::isRelativePath(path)) {
            path = root_ + QLatin1Char('/') + path;
        }
        return QDir::cleanPath(path);
    }

    void TryAccept() {
        const QString typed = location_->text();
        if (typed.isEmpty()) {
            ShowProblem("Укажите папку."_w);
            return;
        }
        const QString path = Resolve(typed);
        if (!IsUnder(path, root_)) {
            ShowProblem("Папка должна находиться внутри "_w + FromQString(root_) + "."_w);
            return;
        }
        if (!QFileInfo(path).isDir()) {
            ShowProblem("Такой папки нет: "_w + FromQString(path));
            return;
        }
        const std::string systemPath = QFile::encodeName(path).toStdString();
        if (flags_ & BIF_RETURNONLYFSDIRS) {
            // The program receives the path as Windows-1251 text in a MAX_PATH buffer.
            std::string bytes;
            if (!cp1251::FromUtf8(systemPath, bytes)) {
                ShowProblem(
                    "В пути к папке есть знаки, которых нет в кодировке Windows-1251. "
                    "Выберите другую папку."_w);
                return;
            }
            if (bytes.size() + 1 > static_cast<std::size_t>(MAX_PATH)) {
                ShowProblem("Путь к папке длиннее "_w + IntToStr(MAX_PATH - 1) +
                            " байт. Выберите папку с более коротким путём."_w);
                return;
            }
        }
        answer_.confirmed = true;
        answer_.path = systemPath;
        const QString name = QFileInfo(path).fileName();
        answer_.displayName = FromQString(name.isEmpty() ? path : name);
        answer_.iconIndex = 0;
        accept();
    }

    void ShowProblem(const Text& text) {
        problem_->setText(ToQString(text));
        problem_->show();
        location_->setFocus();
    }

    void ClearProblem() {
        problem_->clear();
        problem_->hide();
    }

    UINT flags_;
    QString root_;
    QLabel* title_ = nullptr;
    QLabel* status_ = nullptr;
    QFileSystemModel* model_ = nullptr;
    QTreeView* tree_ = nullptr;
    QLineEdit* location_ = nullptr;
    QLabel* problem_ = nullptr;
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
