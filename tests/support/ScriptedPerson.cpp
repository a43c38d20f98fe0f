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
    return IDOK;
}

FileDialogAnswer ScriptedPerson::AskForFile(const FileDialogRequest& request) {
    fileDialogs.push_back(request);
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
