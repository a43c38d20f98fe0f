/*
 * Drives modal dialogs from inside their own event loops. A zero-delay timer is queued first, the
 * blocking call that opens the dialog follows, and the dialog's nested loop fires the timer, which
 * hands the active modal widget to the test's body. The other helpers look up child widgets by
 * type or object name, so they depend on the names "location" and "tree" and on the label names
 * callers pass.
 */
#include "DialogRuns.h"

#include <QApplication>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <utility>

#include "FolderBrowserDialog.h"
#include "ShellApi.h"

void WhileDialogOpen(std::function<void(QDialog&)> body) {
    // The closure owns the body because this function returns before the timer fires. Queued after
    // the blocking call instead, it could not run until the dialog had closed.
    QTimer::singleShot(0, [body = std::move(body)] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no modal dialog";
            return;
        }
        body(*dialog);
        // A dialog the body has already accepted or closed is hidden by now and keeps its result.
        if (dialog->isVisible()) {
            dialog->reject();
        }
    });
}

void WhileNameBoxOpen(QDialog& picker, std::function<void(QDialog&)> body) {
    QTimer::singleShot(0, [picker = &picker, body = std::move(body)] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // Finding the picker itself as the active modal widget means the click opened nothing on
        // top of it.
        if (!box || box == picker) {
            ADD_FAILURE() << "no new-folder box";
            return;
        }
        body(*box);
        if (box->isVisible()) {
            box->reject();
        }
    });
}

void Press(QDialog& dialog, QDialogButtonBox::StandardButton which) {
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    // A failed assertion leaves only this helper; the calling body runs on.
    ASSERT_NE(buttons, nullptr);
    QTest::mouseClick(buttons->button(which), Qt::LeftButton);
}

FolderBrowseRequest PickerRequest(const std::string& root) {
    FolderBrowseRequest request;
    request.flags = BIF_RETURNONLYFSDIRS;
    request.rootPath = root;
    return request;
}

FolderBrowseRequest ProgramPickerRequest(const std::string& root) {
    FolderBrowseRequest request = PickerRequest(root);
    request.hasTitle = true;
    request.title = "Укажите каталог для создания набора писем..."_w;
    return request;
}

FolderBrowseAnswer RunPicker(const FolderBrowseRequest& request,
                             std::function<void(QDialog&)> body) {
    FolderBrowserWindow window;
    WhileDialogOpen(std::move(body));
    return RunFolderBrowserDialog(request, window);
}

void PasteLocation(QDialog& dialog, const std::string& utf8Path) {
    auto* location = dialog.findChild<QLineEdit*>("location");
    ASSERT_NE(location, nullptr);
    // insert() replaces the selection, so without this the new path would be joined to the old
    // one.
    location->selectAll();
    location->insert(QString::fromStdString(utf8Path));
}

QString LabelText(QDialog& dialog, const char* name) {
    auto* label = dialog.findChild<QLabel*>(name);
    // isVisibleTo ignores whether the dialog itself is on screen. A missing label gives the same
    // empty text as a hidden one.
    return label && label->isVisibleTo(&dialog) ? label->text() : QString();
}

QTreeView* TreeOf(QDialog& dialog) {
    return dialog.findChild<QTreeView*>("tree");
}

QFileSystemModel* ModelOf(QDialog& dialog) {
    QTreeView* tree = TreeOf(dialog);
    return tree ? qobject_cast<QFileSystemModel*>(tree->model()) : nullptr;
}

std::string SelectedFolder(QDialog& dialog) {
    QTreeView* tree = TreeOf(dialog);
    QFileSystemModel* model = ModelOf(dialog);
    if (!tree || !model || !tree->currentIndex().isValid()) {
        return {};
    }
    return model->filePath(tree->currentIndex()).toStdString();
}

std::string LocationText(QDialog& dialog) {
    auto* location = dialog.findChild<QLineEdit*>("location");
    return location ? location->text().toStdString() : std::string();
}
