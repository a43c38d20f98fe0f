#include "LayoutReader.h"

#include <QLabel>
#include <QWidget>
#include <algorithm>

#include "Accessibility.h"
#include "Memo.h"
#include "QtText.h"
#include "SpokenCaption.h"

namespace layoutreading {

namespace {

constexpr unsigned kLabelOptions = coTransparent | coAlignCenter;
constexpr unsigned kMemoOptions = coScrollVertical | coScrollHorizontal | coWordWrap;

// Refuses a row whose settings its control's kind cannot take.
void CheckKind(const LaidControl& row) {
    TControl* control = row.control;
    const bool label = dynamic_cast<TLabel*>(control) != nullptr;
    if (row.options & kLabelOptions && !label) {
        RowFailure(row.name, "transparency and alignment are for labels");
    }
    if (row.options & kMemoOptions && !dynamic_cast<TMemo*>(control)) {
        RowFailure(row.name, "scroll bars and word wrap are for multi-line boxes");
    }
    if (row.handlesChange && !dynamic_cast<TCustomEdit*>(control)) {
        RowFailure(row.name, "OnChange is for text boxes");
    }
    if (row.focusControl && !label) {
        RowFailure(row.name, "a focus control is for labels");
    }
    if (!row.text->IsEmpty() && dynamic_cast<TProgressBar*>(control)) {
        RowFailure(row.name, "a progress bar has no text");
    }
}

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
void NameForScreenReaders(std::span<const LaidControl> controls) {
    auto spoken = [](const LaidControl& row) {
        return row.accessibleName->IsEmpty() ? ToQString(SpokenCaption(*row.text))
                                             : ToQString(*row.accessibleName);
    };
    for (const LaidControl& row : controls) {
        if (row.focusControl) {
            auto* label = static_cast<QLabel*>(row.control->Widget());
            // The buddy gives assistive tools the "labelled by" relation as well.
            label->setBuddy(row.focusControl->Widget());
            label->buddy()->setAccessibleName(spoken(row));
        }
    }
    // After the labels, so a control's own name wins over its label's.
    for (const LaidControl& row : controls) {
        const bool isButton = dynamic_cast<TButtonControl*>(row.control) != nullptr;
        if (isButton || row.focusControl || !row.accessibleName->IsEmpty()) {
            row.control->Widget()->setAccessibleName(spoken(row));
        }
    }
}

// A control that runs the same handler as a menu item offers that item's action to
// assistive tools: the logo's click is the item "Помощь" (F1), a load button's the item with
// its shortcut.
void ShareMenuActions(std::span<const LaidControl> controls, std::span<const LaidMenuItem> items) {
    for (const LaidControl& row : controls) {
        if (row.sharedItem >= 0) {
            const LaidMenuItem& item = items[row.sharedItem];
            const Text keys = item.shortCut ? ShortCutToText(item.shortCut) : Text();
            SetSharedAction(row.control->Widget(), *item.caption, keys);
        }
    }
}

}  // namespace

void RowFailure(const char* row, const char* what) {
    throw EInvalidOperation(Text("Layout row ") + row + ": " + what);
}

void LayOut(TForm& form, const Text& caption, const FontDesc& font,
            std::span<const LaidControl> controls, std::span<const LaidMenuItem> items) {
    form.SetCaption(caption);
    if (font.name) {
        form.Font().Assign(Text(font.name), font.height, font.bold);
    }

    std::vector<TControl*> tabbable;
    for (const LaidControl& row : controls) {
        CheckKind(row);
        TControl* control = row.control;
        control->SetName(Text(row.name));
        // The font before the parent: a widget that gets the form's font on the way lays its
        // text out in it, and loads it, for nothing.
        if (row.font.name) {
            control->Font().Assign(Text(row.font.name), row.font.height, row.font.bold);
        } else {
            control->Font().Assign(form.Font().Name(), form.Font().Height(), form.Font().Bold());
        }
        control->Widget()->setParent(form.Widget());
        control->SetBounds(row.left, row.top, row.width, row.height);
        if (auto* label = dynamic_cast<TLabel*>(control)) {
            label->SetAlignment(row.options & coAlignCenter ? taCenter : taLeftJustify);
        }
        if (auto* memo = dynamic_cast<TMemo*>(control)) {
            const bool v = row.options & coScrollVertical;
            const bool h = row.options & coScrollHorizontal;
            memo->SetScrollBars(v && h ? ssBoth : v ? ssVertical : h ? ssHorizontal : ssNone);
            memo->SetWordWrap(row.options & coWordWrap);
        }
        SetInitialText(control, *row.text);
        control->SetTabOrder(row.tabOrder);
        if (row.tabOrder >= 0) {
            tabbable.push_back(control);
        }
        control->Widget()->show();
    }
    std::stable_sort(tabbable.begin(), tabbable.end(),
                     [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
    for (std::size_t i = 1; i < tabbable.size(); ++i) {
        QWidget::setTabOrder(tabbable[i - 1]->Widget(), tabbable[i]->Widget());
    }
    NameForScreenReaders(controls);
    ShareMenuActions(controls, items);

    for (const LaidMenuItem& row : items) {
        row.item->SetName(Text(row.name));
        row.item->SetCaption(*row.caption);
        row.item->SetShortCut(row.shortCut);
        row.item->SetVisible(row.visible);
        row.menu->Add(row.item);
    }
}

}  // namespace layoutreading
