/*
 * Ties each menu item to one Qt action and each pop-up menu to one Qt menu. The setters store the
 * class library's value and then push it to the action, so the getters answer from the stored
 * value and not from Qt. A choice in the menu reaches Click through the action's triggered signal.
 * Items and menus point at each other, so each destructor unlinks its own side.
 */
#include "Menus.h"

#include <QAction>
#include <QMenu>
#include <QVariant>
#include <algorithm>

#include "Controls.h"
#include "QtText.h"

namespace {

constexpr const char* kItemProperty = "vclMenuItem";

}  // namespace

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner), action_(new QAction) {
    action_->setProperty(kItemProperty, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
    QObject::connect(action_, &QAction::triggered, [this] { Click(); });
}

TMenuItem::~TMenuItem() {
    if (menu_) {
        auto& items = menu_->items_;
        items.erase(std::remove(items.begin(), items.end(), this), items.end());
    }
    delete action_;
}

void TMenuItem::SetCaption(const Text& caption) {
    caption_ = caption;
    // Rebuilds the action's text, which holds caption and key text together.
    SetShortCut(shortCut_);
}

void TMenuItem::SetShortCut(TShortCut shortCut) {
    shortCut_ = shortCut;
    // The key text is part of the shown caption; the layer routes the key itself.
    QString shown = ToQString(caption_);
    if (shortCut_ != 0) {
        shown += QLatin1Char('\t') + ToQString(ShortCutToText(shortCut_));
    }
    action_->setText(shown);
}

TMenuItem* TMenuItem::FromAction(const QAction* action) {
    const QVariant value = action ? action->property(kItemProperty) : QVariant();
    return value.isValid() ? reinterpret_cast<TMenuItem*>(value.value<quintptr>()) : nullptr;
}

bool TMenuItem::Enabled() const {
    return enabled_;
}

void TMenuItem::SetEnabled(bool enabled) {
    enabled_ = enabled;
    action_->setEnabled(enabled);
}

bool TMenuItem::Visible() const {
    return visible_;
}

void TMenuItem::SetVisible(bool visible) {
    visible_ = visible;
    action_->setVisible(visible);
}

void TMenuItem::Click() {
    if (Enabled()) {
        DispatchEvent(OnClick, this);
    }
}

TPopupMenu::TPopupMenu(TComponent* owner) : TComponent(owner), menu_(new QMenu) {}

TPopupMenu::~TPopupMenu() {
    // Items that the menu owns go first and erase themselves from items_ while it still exists;
    // the loop then clears the back pointer of items that outlive the menu.
    DestroyComponents();
    for (TMenuItem* item : items_) {
        item->menu_ = nullptr;
    }
    delete menu_;
}

void TPopupMenu::Add(TMenuItem* item) {
    item->menu_ = this;
    items_.push_back(item);
    menu_->addAction(item->Action());
}

void TPopupMenu::Popup(int x, int y) {
    for (const TMenuItem* item : items_) {
        if (item->Visible()) {
            menu_->popup(QPoint(x, y));
            return;
        }
    }
}

void TPopupMenu::PopupFromKeyboard(int x, int y) {
    Popup(x, y);
    // Popup shows nothing when every item is hidden, and then there is nothing to select.
    if (!menu_->isVisible()) {
        return;
    }
    for (const TMenuItem* item : items_) {
        if (item->Visible() && item->Enabled()) {
            menu_->setActiveAction(item->Action());
            return;
        }
    }
}
