// The real modal dialogs in a test: what to do once one is up, and the folder picker opened
// on a request. Whatever is still open afterwards is closed, so a failed test never hangs.
#pragma once

#include <QDialog>
#include <QDialogButtonBox>

#include <functional>
#include <string>

#include "Person.h"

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
