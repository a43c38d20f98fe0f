// TMainFrame: the one window, its handlers and the input checks.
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
