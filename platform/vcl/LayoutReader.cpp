#include "LayoutReader.h"

#include <QLabel>
#include <QWidget>
#include <algorithm>

#include "Accessibility.h"
#include "Memo.h"
#include "Menus.h"
#include "QtText.h"
#include "Scale.h"
#include "SpokenCaption.h"

namespace {

void SetInitialText(TControl* control, const Text& text) {
    if (auto* label = dynamic_cast<TLabel*>(control)) {
        label->SetCaption(text);
    } else if (auto* button = dynamic_cast<TButtonControl*>(control)) {
        button->SetCaption(text);
    } else if (auto* edit = dynamic_cast<TEdit*>(control)) {
        edit->SetTextQuietly(text);
    } else if (auto* memo = dynamic_cast<TMemo*>(control)) {
        memo->SetTextQuietly(text);
    }
}

// Names every button, and every control that a label names or that has a name of its own,
// from the layout, so screen readers announce the window sensibly. A text box's own text is
// its value, never its name.
void NameForScreenReaders(TComponent* form, const FormDesc& layout) {
    auto control = [form](const LayoutMember<TControl>& member) {
        auto* found = dynamic_cast<TControl*>(form->FindComponent(Text(member.name)));
        if (!found) {
            throw EInvalidOperation(Text("Control ") + member.name + " not in the layout");
        }
        return found;
    };
    auto spoken = [](const ControlDesc& desc) {
        return desc.accessibleName.IsEmpty() ? ToQString(SpokenCaption(desc.text))
                                             : ToQString(desc.accessibleName);
    };
    auto namesAControl = [&](const ControlDesc& desc) {
        return desc.focusControl && dynamic_cast<TLabel*>(control(desc.member));
    };
    for (const ControlDesc& desc : layout.controls) {
        if (namesAControl(desc)) {
            auto* label = static_cast<QLabel*>(control(desc.member)->Widget());
            // The buddy gives assistive tools the "labelled by" relation as well.
            label->setBuddy(control(desc.focusControl)->Widget());
            label->buddy()->setAccessibleName(spoken(desc));
        }
    }
    // After the labels, so a control's own name wins over its label's.
    for (const ControlDesc& desc : layout.controls) {
        const bool isButton = dynamic_cast<TButtonControl*>(control(desc.member)) != nullptr;
        if (isButton || namesAControl(desc) || !desc.accessibleName.IsEmpty()) {
            control(desc.member)->Widget()->setAccessibleName(spoken(desc));
        }
    }
}

// A control that runs the same handler as a menu item offers that item's action to
// assistive tools: the logo's click is the item "Помощь" (F1), a load button's the item with
// its shortcut.
void ShareMenuActions(TForm& form, const FormDesc& layout) {
    for (const ControlDesc& control : layout.controls) {
        for (const MenuItemDesc& item : layout.menuItems) {
            if (item.onClick.SameAs(control.onClick)) {
                const Text keys = item.shortCut ? ShortCutToText(item.shortCut) : Text();
                auto* found =
                    dynamic_cast<TControl*>(form.FindComponent(Text(control.member.name)));
                SetSharedAction(found->Widget(), item.caption, keys);
                break;
            }
        }
    }
}

}  // namespace

void ReadLayoutInto(TForm& form, const FormDesc& layout) {
    form.SetCaption(layout.caption);
    form.Widget()->setFixedSize(Scaled(layout.clientWidth), Scaled(layout.clientHeight));
    if (layout.font.name) {
        form.Font().Assign(Text(layout.font.name), layout.font.height, layout.font.bold);
    }

    std::vector<TControl*> controls;
    std::vector<TControl*> tabbable;
    for (const ControlDesc& desc : layout.controls) {
        TControl* control = desc.member.build(form);
        controls.push_back(control);
        control->SetName(Text(desc.member.name));
        // The font before the parent: a widget that gets the form's font on the way lays its
        // text out in it, and loads it, for nothing.
        if (desc.font.name) {
            control->Font().Assign(Text(desc.font.name), desc.font.height, desc.font.bold);
        } else {
            control->Font().Assign(form.Font().Name(), form.Font().Height(), form.Font().Bold());
        }
        control->Widget()->setParent(form.Widget());
        control->SetBounds(desc.left, desc.top, desc.width, desc.height);
        if (auto* label = dynamic_cast<TLabel*>(control)) {
            label->SetAlignment(desc.options & coAlignCenter ? taCenter : taLeftJustify);
        }
        if (auto* memo = dynamic_cast<TMemo*>(control)) {
            const bool v = desc.options & coScrollVertical;
            const bool h = desc.options & coScrollHorizontal;
            memo->SetScrollBars(v && h ? ssBoth : v ? ssVertical : h ? ssHorizontal : ssNone);
            memo->SetWordWrap(desc.options & coWordWrap);
        }
        SetInitialText(control, desc.text);
        control->SetTabOrder(desc.tabOrder);
        if (desc.tabOrder >= 0) {
            tabbable.push_back(control);
        }
        control->Widget()->show();
    }
    std::stable_sort(tabbable.begin(), tabbable.end(),
                     [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
    for (std::size_t i = 1; i < tabbable.size(); ++i) {
        QWidget::setTabOrder(tabbable[i - 1]->Widget(), tabbable[i]->Widget());
    }
    NameForScreenReaders(&form, layout);
    ShareMenuActions(form, layout);

    for (const LayoutMember<TPopupMenu>& menu : layout.popupMenus) {
        menu.build(form)->SetName(Text(menu.name));
    }
    auto popup = [&form](const LayoutMember<TPopupMenu>& menu) -> TPopupMenu* {
        if (!menu) {
            return nullptr;
        }
        auto* found = dynamic_cast<TPopupMenu*>(form.FindComponent(Text(menu.name)));
        if (!found) {
            throw EInvalidOperation(Text("Menu ") + menu.name + " not in the layout");
        }
        return found;
    };
    std::vector<TMenuItem*> items;
    for (const MenuItemDesc& desc : layout.menuItems) {
        TMenuItem* item = desc.member.build(form);
        items.push_back(item);
        item->SetName(Text(desc.member.name));
        item->SetCaption(desc.caption);
        item->SetShortCut(desc.shortCut);
        item->SetVisible(desc.visible);
        popup(desc.menu)->Add(item);
    }
    for (const ComponentDesc& desc : layout.components) {
        TComponent* component = desc.member.build(form);
        desc.setUp(component);
        component->SetName(Text(desc.member.name));
    }

    // Events are bound last, so building the layout raises none of them.
    form.SetPopupMenu(popup(layout.popupMenu));
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const ControlDesc& desc = layout.controls[i];
        controls[i]->SetPopupMenu(popup(desc.popupMenu));
        controls[i]->OnClick = desc.onClick.Bind(form);
        if (auto* edit = dynamic_cast<TCustomEdit*>(controls[i])) {
            edit->OnChange = desc.onChange.Bind(form);
        }
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i]->OnClick = layout.menuItems[i].onClick.Bind(form);
    }
    form.OnCreate = layout.onCreate.Bind(form);
}
