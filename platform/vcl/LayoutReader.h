// The stored layout of a form, and the reading that builds the form from it: every control with
// its settings, and the handlers its events call. Each row names the form's member that
// receives what the row builds, and each handler, by pointer, so a misspelt member or handler,
// or a member of a kind the row cannot hold, does not compile. A control's kind is its member's
// type; its Name (for FindComponent, screen readers and tests) is the member's name, written
// once through LAYOUT_MEMBER. The form reads the layout once, while it is constructed. Places
// and sizes are fixed, in pixels at 96 dpi scaled once: nothing here lays a window out again.
#pragma once

#include <any>
#include <concepts>
#include <cstddef>
#include <functional>
#include <vector>

#include "Forms.h"
#include "ShortCut.h"

class TMenuItem;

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
Form& FormOf(TForm& form) {
    auto* owner = dynamic_cast<Form*>(&form);
    if (!owner) {
        throw EInvalidOperation("Layout read by a form of another class");
    }
    return *owner;
}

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
          }),
          handler_(handler),
          same_([](const std::any& mine, const std::any& other) {
              using Handler = void (Form::*)(TObject*);
              const Handler* theirs = std::any_cast<Handler>(&other);
              return theirs && *theirs == std::any_cast<Handler>(mine);
          }) {}

    // The event handler calling the method on `form`.
    TNotifyEvent Bind(TForm& form) const { return bind_ ? bind_(form) : TNotifyEvent{}; }
    // Whether both call the same method; an empty one calls none.
    bool SameAs(const LayoutMethod& other) const {
        return same_ && same_(handler_, other.handler_);
    }

  private:
    std::function<TNotifyEvent(TForm&)> bind_;
    std::any handler_;
    bool (*same_)(const std::any&, const std::any&) = nullptr;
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

// Builds every member the layout names into `form` and binds their events to the form's
// handlers; TForm::ReadLayout calls it.
void ReadLayoutInto(TForm& form, const FormDesc& layout);
