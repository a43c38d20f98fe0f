// The class library's application object, one per program and made first. It draws no window
// of its own; test programs that need the Qt application before it make it with QtApplication.h.
// - It makes the Qt application when none exists and puts Qt's own texts in Russian.
// - It creates the forms (the first becomes the main form), shows the main form and runs the
//   message loop until Terminate, and reports in a message box every failure that leaves an
//   event handler.
// - When it made the Qt application, a request to end from outside (SIGTERM, SIGINT, SIGHUP)
//   ends the program, through the loop as Terminate does once the loop runs; neither that nor a
//   lost display makes the exit code other than 0.
// - It takes the program's identity (ProgramIdentity.h) from the entry: the program's name for
//   the window system, its desktop entry and its icon, and hands it on to the layers below.
// - Where the address space is too tight for the program to start, it says so on standard error
//   and ends it with 0 before it makes the Qt application; nothing has been stored by then.
#pragma once

#include <pthread.h>

#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "Classes.h"
#include "ProgramIdentity.h"

class TForm;

class TApplication : public TComponent {
  public:
    explicit TApplication(const ProgramIdentity& identity);
    ~TApplication() override;

    void Initialize() {}
    const Text& Title() const { return title_; }
    void SetTitle(const Text& title);
    TForm* MainForm() const { return mainForm_; }

    // Allocates the form, stores it in `reference`, then constructs it; a failed construction
    // resets the reference and passes the failure on, as the class library's.
    template <class T>
    void CreateForm(T*& reference) {
        void* memory = nullptr;
        try {
            memory = ::operator new(sizeof(T));
            reference = static_cast<T*>(memory);
            new (memory) T(this);
        } catch (...) {
            reference = nullptr;
            ::operator delete(memory);
            RaiseAsException();
        }
        FormCreated(reference);
    }

    // Shows the main form and runs the message loop until Terminate.
    void Run();

    // Whether the main form is being created: what is done then is done before the window shows,
    // and may leave its slow part to AfterFirstPaint.
    bool CreatingMainForm() const { return creatingMainForm_; }
    // Runs `work` after the main form's first paint, on a thread of its own, so that it holds up
    // neither the start nor the window.
    // - Work handed after that paint starts at once.
    // - Where no thread can be started (no room for its stack), the work runs then on the main
    //   thread instead, and the program goes on.
    // - The application's end waits for the work, and runs work whose paint never came.
    // - A failure of the work goes to standard error: no one is there to see a report.
    void AfterFirstPaint(std::function<void()> work);
    // Ends the message loop, or keeps Run from starting one when it has not begun yet.
    void Terminate();
    bool Terminated() const { return terminated_; }
    bool Running() const { return running_; }
    // The failure report: message plus ".", the title as caption, stop icon, modal for the
    // whole application.
    void ShowException(const Exception& failure);
    // Reports the failure being handled (call inside a catch).
    void HandleException(TObject* sender);
    // Raises the failure being handled (call inside a catch) as the class library's: running
    // out of memory as EOutOfMemory, another standard failure as Exception with its text.
    [[noreturn]] static void RaiseAsException();

  private:
    void FormCreated(TForm* form);
    void StartWork(std::function<void()> work);
    void MainFormPainted();
    class PaintWatch;
    Text title_;
    TForm* mainForm_ = nullptr;
    bool ownsQt_ = false;
    bool terminated_ = false;
    bool running_ = false;
    bool creatingMainForm_ = false;
    bool painted_ = false;
    std::vector<std::function<void()>> awaitingPaint_;
    std::vector<pthread_t> workThreads_;
    std::unique_ptr<PaintWatch> paintWatch_;
};

extern TApplication* Application;
