// A person for tests: records everything the program shows and answers from a script.
// A dialog the script did not expect is answered with Cancel and listed in `unexpected`,
// so a test never hangs on it.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "Person.h"

class ScriptedPerson : public Person {
  public:
    struct Browse {
        FolderBrowseRequest request;
        std::vector<FolderBrowserWindow::Sent> sent;  // by the callback, when the dialog came up
    };

    ScriptedPerson();
    ~ScriptedPerson() override;

    int ShowMessageBox(const MessageBoxRequest& request) override;
    FileDialogAnswer AskForFile(const FileDialogRequest& request) override;
    FolderBrowseAnswer BrowseForFolder(const FolderBrowseRequest& request,
                                       FolderBrowserWindow& window) override;

    // Answers, taken in order. A question (Yes and No) with no answer left gets the one its
    // default button gives, as a person pressing Enter would.
    std::deque<int> boxAnswers;
    std::deque<FileDialogAnswer> fileAnswers;
    std::deque<FolderBrowseAnswer> folderAnswers;
    // Runs while a message box is "open", before the person presses OK.
    std::function<void(const MessageBoxRequest&)> whileBoxOpen;
    // Runs while a file dialog is "open", before the person answers it.
    std::function<void(const FileDialogRequest&)> whileFileDialogOpen;

    // What was shown, in order.
    std::vector<MessageBoxRequest> boxes;
    std::vector<FileDialogRequest> fileDialogs;
    std::vector<Browse> browses;
    std::vector<std::string> unexpected;

    void ConfirmFolder(const std::string& path, const Text& displayName = Text(), int icon = 0);
    void CancelFolder() { folderAnswers.push_back({}); }
};
