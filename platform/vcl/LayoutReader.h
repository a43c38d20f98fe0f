// The stored layout of a form, and the reading that builds the form from it: every control with
// its settings, and the handlers its events call.
// - The layout is a template over the form it describes, and its rows name their fields: each
//   row names the form's member that receives what the row builds, and each handler, by
//   pointer. A misspelt member or handler, or a handler of another form, does not compile; a
//   member of a kind the row cannot hold stops the compiler at that row.
// - A control's kind is its member's type; its Name (for FindComponent, screen readers and
//   tests) is the member's name, written once through LAYOUT_MEMBER. The reader reaches every
//   member a row names through its member pointer; a pop-up menu is built from the rows that
//   name it.
// - A setting the row's kind of control cannot take (an OnChange on a label, a scroll bar on a
//   button) fails the reading with the row's name, so any run of the form shows it.
// - The form reads the layout once, while it is constructed. Places and sizes are fixed, in
//   pixels at 96 dpi scaled once: nothing here lays a window out again.
#pragma once

#include <concepts>
#include <cstddef>
#include <span>
#include <type_traits>
#include <vector>

#include "Forms.h"
#include "Menus.h"
#include "ShortCut.h"

struct FontDesc {
    const char* name = nullptr;  // null: the control uses the form's font
    int height = 0;              // negative: character height in pixels at 96 dpi
    bool bold = false;
};

enum ControlOption : unsigned {
    // Labels only.
    coTransparent = 1u << 0,
    coAlignCenter = 1u << 1,
    // Multi-line boxes only.
    coScrollVertical = 1u << 2,
    coScrollHorizontal = 1u << 3,
    coWordWrap = 1u << 4,
};

// A member of `Form` that holds a `Base` (or a class derived from it): its name, how to build
// the component into it, and how to reach what it holds. Rows refer to one another's members
// by these too. Empty where a row names no member.
template <class Form, class Base>
struct LayoutMember {
    const char* name = nullptr;
    Base* (*build)(Form& form) = nullptr;
    Base* (*get)(const Form& form) = nullptr;

    explicit operator bool() const { return name != nullptr; }
};

// A handler method of the form, as &TMainFrame::mStartClick; empty for an unhandled event. A
// method that is not the form's or does not take the sender stops the compiler with a note
// that points at the row.
template <class Form>
class LayoutHandler {
  public:
    using Method = void (Form::*)(TObject* sender);

    constexpr LayoutHandler() = default;
    constexpr LayoutHandler(std::nullptr_t) {}
    template <class Given>
    constexpr LayoutHandler(Given method) {
        constexpr bool fits = std::is_convertible_v<Given, Method>;
        static_assert(fits, "a handler is a method of the form: void Handler(TObject* Sender)");
        if constexpr (fits) {
            method_ = method;
        }
    }

    explicit operator bool() const { return method_ != nullptr; }
    // Whether both call the same method; an empty one calls none.
    bool SameAs(const LayoutHandler& other) const { return method_ && method_ == other.method_; }

    // The event handler that calls the method on `form`.
    TNotifyEvent Bind(Form& form) const {
        if (!method_) {
            return {};
        }
        return [&form, method = method_](TObject* sender) { (form.*method)(sender); };
    }

  private:
    Method method_ = nullptr;
};

template <class Pointer>
struct MemberPointerTraits;
template <class Form, class T>
struct MemberPointerTraits<T * Form::*> {
    using FormType = Form;
    using Type = T;
};

// The member `Member` (as &TMainFrame::mStart) and its name; LAYOUT_MEMBER writes both. It
// stands for a LayoutMember of any class its kind derives from; given to a row of another kind
// it stops the compiler with a note that points at that row.
template <auto Member>
struct FormMember {
    using Form = typename MemberPointerTraits<decltype(Member)>::FormType;
    using Type = typename MemberPointerTraits<decltype(Member)>::Type;

    const char* name;

    template <class Owner, class Base>
    constexpr operator LayoutMember<Owner, Base>() const {
        constexpr bool ofThisForm = std::derived_from<Owner, Form>;
        constexpr bool fits = std::derived_from<Type, Base>;
        static_assert(ofThisForm, "the member is not one of this form's");
        static_assert(fits, "the member's kind does not fit the row");
        if constexpr (ofThisForm && fits) {
            // The component is owned by the form and stored in the member.
            return {name, [](Owner& form) -> Base* { return form.*Member = new Type(&form); },
                    [](const Owner& form) -> Base* { return form.*Member; }};
        } else {
            return {};
        }
    }
};

#define LAYOUT_MEMBER(Form, member) \
    FormMember<&Form::member> {     \
#member                     \
    }

template <class Form>
struct ControlDesc {
    LayoutMember<Form, TControl> member;
    int left = 0, top = 0, width = 0, height = 0;
    Text text{};
    FontDesc font{};
    int tabOrder = -1;  // negative: not reached by Tab
    unsigned options = 0;
    LayoutMember<Form, TPopupMenu> popupMenu{};
    LayoutHandler<Form> onClick = nullptr;
    LayoutHandler<Form> onChange = nullptr;  // text boxes only
    // A label's control, as the class library's FocusControl: screen readers announce that
    // control by the label's caption.
    LayoutMember<Form, TControl> focusControl{};
    // What a screen reader says for the control where its caption would read wrongly, or
    // where no caption names it; empty: spoken from the caption.
    Text accessibleName{};
};

// An item of a pop-up menu; the menus are built from the rows that name them.
template <class Form>
struct MenuItemDesc {
    LayoutMember<Form, TPopupMenu> menu;
    LayoutMember<Form, TMenuItem> member;
    Text caption{};
    TShortCut shortCut = 0;
    LayoutHandler<Form> onClick = nullptr;
    bool visible = true;
};

// A non-visual component: the layout creates it and sets its stored properties.
template <class Form>
struct ComponentDesc {
    LayoutMember<Form, TComponent> member;
    void (*setUp)(TComponent& made) = nullptr;
};

// A component row whose set-up takes the member's own class, as
// Component(LAYOUT_MEMBER(TMainFrame, OpenDialog), [](TOpenDialog& dialog) { ... }).
template <auto Member, std::default_initializable SetUp>
ComponentDesc<typename FormMember<Member>::Form> Component(FormMember<Member> member, SetUp) {
    using Type = typename FormMember<Member>::Type;
    static_assert(std::invocable<SetUp, Type&>, "the set-up takes the member's own class");
    return {member, [](TComponent& made) { SetUp{}(static_cast<Type&>(made)); }};
}

template <class Form>
struct FormDesc {
    Text caption{};
    int clientWidth = 0, clientHeight = 0;
    FontDesc font{};
    LayoutMember<Form, TPopupMenu> popupMenu{};
    LayoutHandler<Form> onCreate = nullptr;
    // Creation order is paint order: a later graphic control is drawn over an earlier one.
    std::vector<ControlDesc<Form>> controls{};
    std::vector<MenuItemDesc<Form>> menuItems{};
    std::vector<ComponentDesc<Form>> components{};
};

// The half of the reading that does not depend on the form's class (LayoutReader.cpp): it sets
// up what the typed half built.
namespace layoutreading {

// A control row with its members built and reached.
struct LaidControl {
    TControl* control;
    const char* name;
    int left, top, width, height;
    const Text* text;
    FontDesc font;
    int tabOrder;
    unsigned options;
    bool handlesChange;
    TControl* focusControl;
    const Text* accessibleName;
    int sharedItem;  // the menu item that runs the same click handler; negative: none
};

struct LaidMenuItem {
    TMenuItem* item;
    const char* name;
    TPopupMenu* menu;
    const Text* caption;
    TShortCut shortCut;
    bool visible;
};

// The form's caption and font, then each control in order (name, font, parent, place,
// options, text, tab order), the tab chain, the names screen readers announce, and the menu
// items; nothing raises an event.
void LayOut(TForm& form, const Text& caption, const FontDesc& font,
            std::span<const LaidControl> controls, std::span<const LaidMenuItem> items);

// Fails the reading, naming the row.
[[noreturn]] void RowFailure(const char* row, const char* what);

template <class Form, class Base>
Base* Reached(const Form& form, const LayoutMember<Form, Base>& member) {
    return member ? member.get(form) : nullptr;
}

}  // namespace layoutreading

// Builds every member the layout names into `form`, in the layout's order (controls, then the
// menus the rows name, the menu items and the components), sets them up, and binds their
// events to the form's handlers. A form calls it from its constructor.
template <class Form>
void ReadLayout(Form& form, const FormDesc<Form>& layout) {
    using namespace layoutreading;
    static_assert(std::derived_from<Form, TForm>);
    form.PrepareLayout(layout.clientWidth, layout.clientHeight);

    std::vector<LaidControl> controls;
    for (const ControlDesc<Form>& row : layout.controls) {
        controls.push_back({row.member.build(form), row.member.name, row.left, row.top, row.width,
                            row.height, &row.text, row.font, row.tabOrder, row.options,
                            bool(row.onChange), nullptr, &row.accessibleName, -1});
    }
    auto buildMenu = [&form](const LayoutMember<Form, TPopupMenu>& menu) {
        if (menu && !menu.get(form)) {
            menu.build(form)->SetName(Text(menu.name));
        }
    };
    for (const MenuItemDesc<Form>& row : layout.menuItems) {
        if (!row.menu) {
            RowFailure(row.member.name, "a menu item names no menu");
        }
        buildMenu(row.menu);
    }
    buildMenu(layout.popupMenu);
    for (const ControlDesc<Form>& row : layout.controls) {
        buildMenu(row.popupMenu);
    }
    std::vector<LaidMenuItem> items;
    for (const MenuItemDesc<Form>& row : layout.menuItems) {
        items.push_back({row.member.build(form), row.member.name, row.menu.get(form), &row.caption,
                         row.shortCut, row.visible});
    }
    for (const ComponentDesc<Form>& row : layout.components) {
        TComponent* component = row.member.build(form);
        row.setUp(*component);
        component->SetName(Text(row.member.name));
    }
    for (std::size_t i = 0; i < controls.size(); ++i) {
        for (std::size_t j = 0; j < items.size(); ++j) {
            if (layout.menuItems[j].onClick.SameAs(layout.controls[i].onClick)) {
                controls[i].sharedItem = static_cast<int>(j);
                break;
            }
        }
    }
    // A label's control is in place once every control is built.
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const auto& named = layout.controls[i].focusControl;
        controls[i].focusControl = Reached(form, named);
        if (named && !controls[i].focusControl) {
            RowFailure(controls[i].name, "its focus control is not in the layout");
        }
    }
    LayOut(form, layout.caption, layout.font, controls, items);

    // Events are bound last, so building the layout raises none of them.
    form.SetPopupMenu(Reached(form, layout.popupMenu));
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const ControlDesc<Form>& row = layout.controls[i];
        TControl* control = controls[i].control;
        control->SetPopupMenu(Reached(form, row.popupMenu));
        control->OnClick = row.onClick.Bind(form);
        if (row.onChange) {
            static_cast<TCustomEdit*>(control)->OnChange = row.onChange.Bind(form);
        }
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i].item->OnClick = layout.menuItems[i].onClick.Bind(form);
    }
    form.OnCreate = layout.onCreate.Bind(form);
}
