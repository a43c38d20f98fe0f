// Forms built from a stored layout, and the application object with its message loop.
#pragma once

#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "Controls.h"
#include "Memo.h"
#include "Win32.h"

// ---- The stored layout of a form: every control with its settings and the names of the
// handlers its events call. The form reads it once, while it is constructed.

enum class ControlKind { Label, SpeedButton, Edit, Memo, Button, ProgressBar };

struct FontDesc {
    const char* name = nullptr;  // null: the control uses the form's font
    int height = 0;              // negative: character height in pixels at 96 dpi
    bool bold = false;
};

enum ControlOption : unsigned {
    coTransparent = 1u << 0,
    coAlignCenter = 1u << 1,
    coScrollVertical = 1u << 2,
    coScrollHorizontal = 1u << 3,
    coWordWrap = 1u << 4,
};

struct ControlDesc {
    const char* name;
    ControlKind kind;
    int left, top, width, height;
    Text text;
    FontDesc font;
    int tabOrder = -1;
    unsigned options = 0;
    const char* popupMenu = nullptr;
    const char* onClick = nullptr;
    const char* onChange = nullptr;
    // A label's control, as the class library's FocusControl: screen readers announce that
    // control by the label's caption.
    const char* focusControl = nullptr;
    // What a screen reader says for the control where its caption would read wrongly, or
    // where no caption names it; empty: spoken from the caption.
    Text accessibleName{};
};

struct MenuItemDesc {
    const char* menu;
    const char* name;
    Text caption;
    int shortCut;
    const char* onClick;
    bool visible = true;
};

// A non-visual component: the layout creates it and sets its stored properties.
struct ComponentDesc {
    const char* name;
    std::function<TComponent*(TComponent* owner)> create;
};

struct FormDesc {
    Text caption;
    int clientWidth = 0, clientHeight = 0;
    FontDesc font;
    const char* popupMenu = nullptr;
    const char* onCreate = nullptr;
    std::vector<ControlDesc> controls;
    std::vector<const char*> popupMenus;
    std::vector<MenuItemDesc> menuItems;
    std::vector<ComponentDesc> components;
};

// The handlers a form offers to its layout, by name.
using MethodTable = std::vector<std::pair<std::string, TNotifyEvent>>;

class TForm : public TControl {
  public:
    ~TForm() override;

    Text Caption() const;
    void SetCaption(const Text& caption);
    int ClientWidth() const { return clientWidth_; }
    int ClientHeight() const { return clientHeight_; }
    HWND Handle() const;
    // Shows the form centred on the screen.
    void Show();
    void Close();

    TNotifyEvent OnCreate;

    // Runs OnCreate once construction is complete; a failure it raises is reported and
    // construction goes on, as the class library does.
    void AfterConstruction();

  protected:
    explicit TForm(TComponent* owner);
    // Builds the controls from the layout and binds their events to `methods`.
    void ReadLayout(const FormDesc& layout, const MethodTable& methods);
    template <class T>
    void Bind(T*& field, const char* name) {
        field = dynamic_cast<T*>(FindComponent(Text(name)));
        if (!field) {
            throw EInvalidOperation(Text("Component ") + name + " not found in layout");
        }
    }

  private:
    class FormHandle;
    std::unique_ptr<FormHandle> handle_;
    int clientWidth_ = 0;
    int clientHeight_ = 0;
};

class TApplication : public TComponent {
  public:
    TApplication();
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
    Text title_;
    TForm* mainForm_ = nullptr;
    bool ownsQt_ = false;
    bool terminated_ = false;
    bool running_ = false;
};

extern TApplication* Application;
