// The person at the keyboard: every place where the program waits for someone goes through
// this interface. The real side shows Qt dialogs; tests install a scripted side that records
// what was shown and answers as a person would.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PosixFile.h"
#include "Text.h"
#include "WinDef.h"

struct MessageBoxRequest {
    HWND owner = nullptr;
    Text text;
    Text caption;
    UINT flags = 0;
    // The application's failure report blocks every window; the program's own boxes don't.
    bool applicationModal = false;
};

// What the system's file dialog checks before it accepts a name, as the system names its
// flags; the class library maps its own options onto them.
inline constexpr unsigned OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr unsigned OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr unsigned OFN_FILEMUSTEXIST = 0x00001000;

struct FileDialogRequest {
    bool save = false;
    Text title;
    Text filter;  // class-library form: "Description|*.a;*.b|Description|*.*"
    int filterIndex = 1;
    Text fileName;       // full name last confirmed in this dialog, or empty
    Text defaultExt;     // without the dot
    unsigned flags = 0;  // OFN_* above
};

struct FileDialogAnswer {
    bool confirmed = false;
    Text fileName;
    int filterIndex = 1;
};

// The folder browser window while it is open: the browse callback talks to it through
// SendMessageA. The person's side calls Initialized() once, when the dialog exists.
class FolderBrowserWindow : public HWND__ {
  public:
    struct Sent {
        UINT message;
        WPARAM wParam;
        bool textIsNull;
        Text text;
    };
    Text statusText;
    Text selection;
    std::vector<Sent> sent;  // every message the callback sent, in order
    std::function<void()> onInitialized;
    std::function<void()> onChanged;  // the real dialog refreshes its status and selection

    void Initialized() {
        if (onInitialized) {
            onInitialized();
        }
    }
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
};

struct FolderBrowseRequest {
    HWND owner = nullptr;
    bool hasTitle = false;
    Text title;
    UINT flags = 0;
    std::string rootPath;  // system path at the top of the tree
};

struct FolderBrowseAnswer {
    bool confirmed = false;
    std::string
        path;  // system path of the chosen folder; empty for an item outside the file system
    Text displayName;
    int iconIndex = 0;
    // The chosen folder as the browser opened and checked it; none: the shell opens `path`.
    std::shared_ptr<const posixfile::FileHandle> folder;
};

class Person {
  public:
    virtual ~Person() = default;
    virtual int ShowMessageBox(const MessageBoxRequest& request) = 0;
    virtual FileDialogAnswer AskForFile(const FileDialogRequest& request) = 0;
    virtual FolderBrowseAnswer BrowseForFolder(const FolderBrowseRequest& request,
                                               FolderBrowserWindow& window) = 0;
};

// Ends the busy cursor, so it does not stand over the question, and gives the person in
// charge: the Qt side unless a test installed another.
Person& EndBusyAndGetPerson();
// Installs `person` (not owned) until it is replaced; null restores the Qt side.
void SetPerson(Person* person);
