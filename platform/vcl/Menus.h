// The class library's pop-up menus and their items, each over a Qt menu and its actions. An
// item keeps the class library's caption, shortcut, enabled and visible state itself and shows
// the shortcut's text beside the caption; it does not route the key. Which menu a key or a
// right click reaches is MenuRouter's business, and a layout fills the menus (LayoutReader.h).
#pragma once

#include <vector>

#include "Classes.h"
#include "ShortCut.h"

class QAction;
class QMenu;
class TPopupMenu;

class TMenuItem : public TComponent {
  public:
    explicit TMenuItem(TComponent* owner);
    ~TMenuItem() override;
    Text Caption() const { return caption_; }
    void SetCaption(const Text& caption);
    // Stored as the class library does (ShortCut.h).
    TShortCut ShortCut() const { return shortCut_; }
    void SetShortCut(TShortCut shortCut);
    bool Enabled() const;
    void SetEnabled(bool enabled);
    bool Visible() const;
    void SetVisible(bool visible);
    TPopupMenu* Menu() const { return menu_; }
    // Runs the click handler as choosing the item would, if the item is enabled.
    void Click();

    TNotifyEvent OnClick;
    QAction* Action() const { return action_; }
    // The item behind a Qt action, or null for an action of no item.
    static TMenuItem* FromAction(const QAction* action);

  private:
    friend class TPopupMenu;
    QAction* action_;
    TPopupMenu* menu_ = nullptr;
    Text caption_;
    TShortCut shortCut_ = 0;
    // Kept apart from the action's own state: Qt disables a hidden action, the class
    // library does not.
    bool enabled_ = true;
    bool visible_ = true;
};

class TPopupMenu : public TComponent {
  public:
    explicit TPopupMenu(TComponent* owner);
    ~TPopupMenu() override;
    void Add(TMenuItem* item);
    int Count() const { return static_cast<int>(items_.size()); }
    TMenuItem* Items(int index) const { return items_[index]; }
    // Shows the menu at a global screen position; a menu with no visible item shows nothing.
    void Popup(int x, int y);
    // The same for a menu opened from the keyboard (Shift+F10, the Menu key): its first item
    // that can be chosen is selected at once, so the keys and a screen reader start there.
    void PopupFromKeyboard(int x, int y);
    QMenu* Menu() const { return menu_; }

  private:
    friend class TMenuItem;
    QMenu* menu_;
    std::vector<TMenuItem*> items_;
};
