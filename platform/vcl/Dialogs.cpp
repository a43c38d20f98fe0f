#include "Dialogs.h"

#include "Person.h"

bool TOpenDialog::Execute() {
    FileDialogRequest request;
    request.save = ForSaving();
    request.title = title_;
    request.filter = filter_;
    request.filterIndex = filterIndex_;
    request.fileName = fileName_;
    request.defaultExt = defaultExt_;
    request.options = options_.Bits();
    const FileDialogAnswer answer = ThePerson().AskForFile(request);
    if (!answer.confirmed) {
        return false;
    }
    fileName_ = answer.fileName;
    if (answer.filterIndex >= 1) {
        filterIndex_ = answer.filterIndex;
    }
    return true;
}
