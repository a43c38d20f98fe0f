// The real modal dialogs in a test: what to do once one is up, the folder picker opened on a
// request, and what its widgets show. Whatever is still open afterwards is closed, so a failed test
// never hangs.
#pragma once

#include <QDialog>
#include <QDialogButtonBox>
#include <QString>

#include <functional>
#include <string>

#include "Person.h"

class QFileSystemModel;
class QTreeView;

// Runs `body` on the modal dialog once it is up, then closes it if it is still open. Called
// right before the call that opens the dialog.
void WhileDialogOpen(std::function<void(QDialog&)> body);

// Runs `body` on the new-folder box once the folder picker `picker` has opened it, then closes
// the box if it is still open. Called right before the click that opens the box.
void WhileNameBoxOpen(QDialog& picker, std::function<void(QDialog&)> body);

// Clicks one of the dialog's standard buttons.
void Press(QDialog& dialog, QDialogButtonBox::StandardButton which);

// A request for a folder, files not shown, inside `root`; the second as the program makes it,
// with its title.
FolderBrowseRequest PickerRequest(const std::string& root);
FolderBrowseRequest ProgramPickerRequest(const std::string& root);

// Opens the real folder picker on `request`, runs `body` on it as WhileDialogOpen does, and
// gives the picker's answer.
FolderBrowseAnswer RunPicker(const FolderBrowseRequest& request,
                             std::function<void(QDialog&)> body);

// Pastes over the location box's text, as a person would with a path from elsewhere (the
// test library types ASCII only).
void PasteLocation(QDialog& dialog, const std::string& utf8Path);

// The text of the dialog's label of that object name while it shows; empty when it is hidden.
QString LabelText(QDialog& dialog, const char* name);

// The folder browser's tree and its model.
QTreeView* TreeOf(QDialog& dialog);
QFileSystemModel* ModelOf(QDialog& dialog);

// The folder selected in the tree, or empty when none is.
std::string SelectedFolder(QDialog& dialog);

// The text of the browser's location box.
std::string LocationText(QDialog& dialog);
