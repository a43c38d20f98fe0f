// TMainFrame: the one window, its handlers, the input checks and the message-file writer.
#pragma once

#include "Controls.h"
#include "Dialogs.h"
#include "Forms.h"
#include "Memo.h"
#include "Menus.h"
#include "TextFile.h"
#include "browsedlg.h"

// Set once a letter batch has gone through all its recipients; never cleared.
extern int LettersCreated;
extern const Text AppVersionName;

// ---- Message files

// "MailMsg_<index>.msg" in `folder`; the root folder gets no added delimiter.
Text MessageFilePath(const Text& folder, int index);

struct MessageFileResult {
    bool written = true;
    int error = 0;  // the system's error number when not written
};

// Writes letter `index` ("MailMsg_<index>.msg") into the open `folder`: the seven header
// lines, an empty line, the body lines and two empty lines, each line end as CR LF. A file of
// that name is replaced only when it is the user's own plain file (TextModeFile::Create);
// anything else under the name is left untouched and fails the letter. A file that cannot be
// created or written is left as far as it got, and the result says why.
MessageFileResult WriteMessageFile(const TextFileFolder& folder, int index, const Text& sender,
                                   const Text& recipient, const Text& subject,
                                   const TStringList& body);
// The same for the file `path`, in the folder that the rest of the path names.
MessageFileResult WriteMessageFile(const Text& path, const Text& sender, const Text& recipient,
                                   const Text& subject, const TStringList& body);

// ---- The report of files a batch could not write

// Why a letter could not be written, for the person: the program's own words for what a
// batch meets; for anything else the system's text with its number where the locale's
// messages are Russian, and "системная ошибка N" elsewhere.
Text FailureReason(int error);

// "Не удалось создать K из N файлов.\nПервый: <first> (<reason>)", the noun agreeing with N.
Text BatchFailureReport(int failed, int total, const Text& first, const Text& reason);

// ---- The window

class TMainFrame : public TForm {
  public:
    explicit TMainFrame(TComponent* owner);

    // Built from the stored layout (MainLayout.cpp), whose rows name these members and the
    // handlers below; a member's type is its control's kind.
    TMemo* Mails = nullptr;
    TEdit* Subject = nullptr;
    TMemo* Message = nullptr;
    TButton* mStart = nullptr;
    TButton* mQuit = nullptr;
    TEdit* From = nullptr;
    TBrowseDlg* BrowseDlg = nullptr;
    TLabel* tFrom = nullptr;
    TLabel* tTo = nullptr;
    TLabel* tSubject = nullptr;
    TSpeedButton* bMessLoad = nullptr;
    TSpeedButton* bMessSave = nullptr;
    TSpeedButton* bMailLoad = nullptr;
    TSpeedButton* bMailSave = nullptr;
    TOpenDialog* OpenDialog = nullptr;
    TSaveDialog* SaveDialog = nullptr;
    TPopupMenu* pMess = nullptr;
    TMenuItem* msSelectAll = nullptr;
    TMenuItem* msLoad = nullptr;
    TMenuItem* msSave = nullptr;
    TPopupMenu* pMail = nullptr;
    TMenuItem* mmSelectAll = nullptr;
    TMenuItem* mmLoad = nullptr;
    TMenuItem* mmSave = nullptr;
    TProgressBar* Progress = nullptr;
    TLabel* tOxa = nullptr;
    TLabel* tBrev = nullptr;
    TLabel* tOlta = nullptr;
    TPopupMenu* HelpMenu = nullptr;
    TMenuItem* mHelp = nullptr;

    void mStartClick(TObject* Sender);
    void mQuitClick(TObject* Sender);
    void MessageChange(TObject* Sender);
    void bMessLoadClick(TObject* Sender);
    void bMailLoadClick(TObject* Sender);
    void bMessSaveClick(TObject* Sender);
    void bMailSaveClick(TObject* Sender);
    void msSelectAllClick(TObject* Sender);
    void mmSelectAllClick(TObject* Sender);
    void FormCreate(TObject* Sender);
    void tOxaClick(TObject* Sender);

    void CheckInputs();
    void ShowWelcome();

  private:
    // What a batch could not write: how many letters, and the first with its error number.
    struct BatchOutcome {
        int failures = 0;
        Text firstFailure;
        int firstError = 0;
    };

    // The inputs of a batch that has its folder: read-only, grey, and no loading or Create.
    void LockInputs();
    // Writes letters 0 to count - 1 into `folder`, moving the bar to each before it is written.
    BatchOutcome WriteLetters(const Text& folder, int count);
    // The completion report, or the report of the letters that could not be written.
    static void ReportBatch(const BatchOutcome& outcome, int count);
};

extern TMainFrame* MainFrame;

// The window's stored layout.
const FormDesc<TMainFrame>& MainFrameLayout();
