#include "Dialogs.h"

#include "ListFile.h"
#include "Person.h"

namespace {

// The options the system's dialog checks for itself; the others change nothing there.
unsigned SystemFlagsOf(TOpenOptions options) {
    unsigned flags = 0;
    if (options.Contains(ofOverwritePrompt)) {
        flags |= OFN_OVERWRITEPROMPT;
    }
    if (options.Contains(ofPathMustExist)) {
        flags |= OFN_PATHMUSTEXIST;
    }
    if (options.Contains(ofFileMustExist)) {
        flags |= OFN_FILEMUSTEXIST;
    }
    return flags;
}

}  // namespace

bool TOpenDialog::Execute() {
    FileDialogRequest request;
    request.save = ForSaving();
    request.title = title_;
    request.filter = filter_;
    request.filterIndex = filterIndex_;
    request.fileName = fileName_;
    request.defaultExt = defaultExt_;
    request.flags = SystemFlagsOf(options_);
    const FileDialogAnswer answer = EndBusyAndGetPerson().AskForFile(request);
    if (!answer.confirmed) {
        return false;
    }
    fileName_ = answer.fileName;
    if (request.save) {
        NoteConfirmedListTarget(fileName_);
    }
    if (answer.filterIndex >= 1) {
        filterIndex_ = answer.filterIndex;
    }
    return true;
}
