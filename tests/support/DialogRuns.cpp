#include "DialogRuns.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <utility>

#include "FolderBrowserDialog.h"
#include "ShellApi.h"

void WhileDialogOpen(std::function<void(QDialog&)> body) {
    QTimer::singleShot(0, [body = std::move(body)] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no modal dialog";
            return;
        }
        body(*dialog);
        if (dialog->isVisible()) {
            dialog->reject();
        }
    });
}

void WhileNameBoxOpen(QDialog& picker, std::function<void(QDialog&)> body) {
    QTimer::singleShot(0, [picker = &picker, body = std::move(body)] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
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
