// Forms built from a stored layout, and the application object with its message loop.
#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <new>
#include <vector>

#include "Controls.h"
#include "Memo.h"
#include "Win32.h"

// ---- The stored layout of a form: every control with its settings, and the handlers its
// events call. Each row names the form's member that receives what the row builds, and each
// handler, by pointer, so a misspelt member or handler, or a member of a kind the row cannot
// hold, does not compile. A control's kind is its member's type; its Name (for FindComponent,
// screen readers and tests) is the member's name, written once through LAYOUT_MEMBER. The form
// reads the layout once, while it is constructed.

class TForm;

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

// A member of a form that holds a `Base` (or a class derived from it): its name, and how to
// build the component into it. Rows refer to one another's members by these names too.
template <class Base>
struct LayoutMember {
    constexpr LayoutMember(std::nullptr_t = nullptr) {}
    constexpr LayoutMember(const char* name, Base* (*build)(TForm& form))
        : name(name), build(build) {}
    explicit operator bool() const { return name != nullptr; }

    const char* name = nullptr;
    Base* (*build)(TForm& form) = nullptr;
};

// The form being built as the class whose members and handlers a layout names. Only a layout
// read by a form of another class fails this, which no test run would miss.
template <class Form>
Form& FormOf(TForm& form);

template <class Pointer>
struct MemberPointerTraits;
template <class Form, class T>
struct MemberPointerTraits<T * Form::*> {
    using FormType = Form;
    using Type = T;
};

// The member `Member` (as &TMainFrame::mStart) and its name; LAYOUT_MEMBER writes both.
template <auto Member>
struct FormMember {
    using Form = typename MemberPointerTraits<decltype(Member)>::FormType;
    using Type = typename MemberPointerTraits<decltype(Member)>::Type;

    const char* name;

    // Creates the component, owned by the form, and stores it in the member.
    static Type* Build(TForm& form) {
        Form& owner = FormOf<Form>(form);
        auto* made = new Type(&form);
        owner.*Member = made;
        return made;
    }
    template <class Base>
    requires std::derived_from<Type, Base>
    constexpr operator LayoutMember<Base>() const {
        return {name, [](TForm& form) -> Base* { return Build(form); }};
    }
};

#define LAYOUT_MEMBER(Form, member) \
    FormMember<&Form::member> {     \
#member                     \
    }

// A handler method of the form, as &TMainFrame::mStartClick; empty for an unhandled event.
class LayoutMethod {
  public:
    LayoutMethod() = default;
    LayoutMethod(std::nullptr_t) {}
    template <class Form>
    requires std::derived_from<Form, TForm> LayoutMethod(void (Form::*handler)(TObject*))
        : bind_([handler](TForm& form) -> TNotifyEvent {
              Form* owner = &FormOf<Form>(form);
              return [owner, handler](TObject* sender) { (owner->*handler)(sender); };
          }) {}

    // The event handler calling the method on `form`.
    TNotifyEvent Bind(TForm& form) const { return bind_ ? bind_(form) : TNotifyEvent{}; }

  private:
    std::function<TNotifyEvent(TForm&)> bind_;
};

struct ControlDesc {
    LayoutMember<TControl> member;
    int left, top, width, height;
    Text text;
    FontDesc font;
    int tabOrder = -1;
    unsigned options = 0;
    LayoutMember<TPopupMenu> popupMenu{};
    LayoutMethod onClick{};
    LayoutMethod onChange{};
    // A label's control, as the class library's FocusControl: screen readers announce that
    // control by the label's caption.
    LayoutMember<TControl> focusControl{};
    // What a screen reader says for the control where its caption would read wrongly, or
    // where no caption names it; empty: spoken from the caption.
    Text accessibleName{};
};

struct MenuItemDesc {
    LayoutMember<TPopupMenu> menu;
    LayoutMember<TMenuItem> member;
    Text caption;
    TShortCut shortCut;
    LayoutMethod onClick;
    bool visible = true;
};

// A non-visual component: the layout creates it and sets its stored properties.
struct ComponentDesc {
    LayoutMember<TComponent> member;
    std::function<void(TComponent*)> setUp;
};

// A component row whose set-up takes the member's own class, as
// Component(LAYOUT_MEMBER(TMainFrame, OpenDialog), [](TOpenDialog& dialog) { ... }).
template <auto Member, class SetUp>
requires std::invocable<SetUp, typename FormMember<Member>::Type&> ComponentDesc
Component(FormMember<Member> member, SetUp setUp) {
    using Type = typename FormMember<Member>::Type;
    return {member, [setUp](TComponent* made) { setUp(static_cast<Type&>(*made)); }};
}

struct FormDesc {
    Text caption;
    int clientWidth = 0, clientHeight = 0;
    FontDesc font;
    LayoutMember<TPopupMenu> popupMenu{};
    LayoutMethod onCreate{};
    std::vector<ControlDesc> controls;
    std::vector<LayoutMember<TPopupMenu>> popupMenus;
    std::vector<MenuItemDesc> menuItems;
    std::vector<ComponentDesc> components;
};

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
    // Builds every member the layout names and binds their events to the form's handlers.
    void ReadLayout(const FormDesc& layout);

  private:
    class FormHandle;
    std::unique_ptr<FormHandle> handle_;
    int clientWidth_ = 0;
    int clientHeight_ = 0;
};

template <class Form>
Form& FormOf(TForm& form) {
    auto* owner = dynamic_cast<Form*>(&form);
    if (!owner) {
        throw EInvalidOperation("Layout read by a form of another class");
    }
    return *owner;
}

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
