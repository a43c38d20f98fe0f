/*
 * Registers itself as the current person and plays back queued answers. A request is recorded
 * before its answer is chosen, and message boxes and file dialogs run their hook in between. The
 * destructor sets the registration to null and restores no earlier one, so two of these should not
 * overlap.
 */
#include "ScriptedPerson.h"

ScriptedPerson::ScriptedPerson() {
    SetPerson(this);
}

ScriptedPerson::~ScriptedPerson() {
    SetPerson(nullptr);
}

int ScriptedPerson::ShowMessageBox(const MessageBoxRequest& request) {
    boxes.push_back(request);
    if (whileBoxOpen) {
        whileBoxOpen(request);
    }
    // Other kinds of box get OK without using up boxAnswers, so a script lists answers to Yes/No
    // questions alone.
    if ((request.flags & MB_TYPEMASK) != MB_YESNO) {
        return IDOK;
    }
    if (boxAnswers.empty()) {
        return (request.flags & MB_DEFMASK) == MB_DEFBUTTON2 ? IDNO : IDYES;
    }
    const int answer = boxAnswers.front();
    boxAnswers.pop_front();
    return answer;
}

FileDialogAnswer ScriptedPerson::AskForFile(const FileDialogRequest& request) {
    fileDialogs.push_back(request);
    if (whileFileDialogOpen) {
        whileFileDialogOpen(request);
    }
    if (fileAnswers.empty()) {
        unexpected.push_back("file dialog: " + request.title.Bytes());
        return {};
    }
    FileDialogAnswer answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

FolderBrowseAnswer ScriptedPerson::BrowseForFolder(const FolderBrowseRequest& request,
                                                   FolderBrowserWindow& window) {
    // Has to come before the record, which takes window.sent as it stands at that moment.
    window.Initialized();
    browses.push_back({request, window.sent});
    if (folderAnswers.empty()) {
        unexpected.push_back("folder browser");
        return {};
    }
    FolderBrowseAnswer answer = folderAnswers.front();
    folderAnswers.pop_front();
    return answer;
}

void ScriptedPerson::ConfirmFolder(const std::string& path, const Text& displayName, int icon) {
    FolderBrowseAnswer answer;
    answer.confirmed = true;
    answer.path = path;
    answer.displayName = displayName;
    answer.iconIndex = icon;
    folderAnswers.push_back(answer);
}
