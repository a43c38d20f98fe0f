#include "MenuRouter.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>
#include <string>
#include <vector>

#include "Controls.h"
#include "Menus.h"
#include "ShortCut.h"

namespace {

// The virtual key of a letter or digit key by its place on the keyboard, for a layout whose
// characters are no Latin letters: the original platform gives such a layout's keys the
// virtual keys of the US layout's characters there, so Alt+L is the key that bears L. The
// places are the X keycodes of the evdev keyboard (Linux key numbers plus 8); 0 where none.
int PlacedKey(quint32 keycode) {
    static constexpr char kRows[][11] = {"1234567890", "QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    static constexpr quint32 kFirst[] = {10, 24, 38, 52};
    for (int row = 0; row < 4; ++row) {
        const quint32 length = static_cast<quint32>(std::char_traits<char>::length(kRows[row]));
        if (keycode >= kFirst[row] && keycode < kFirst[row] + length) {
            return kRows[row][keycode - kFirst[row]];
        }
    }
    return 0;
}

// The class library's shortcut value of a key event (ShortCut.h); 0 for a key no menu can hold.
// Qt's codes of letters and digits are their upper-case characters, as virtual key codes are.
TShortCut ShortCutOf(const QKeyEvent& event) {
    const int key = event.key();
    int code = 0;
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) {
        code = key;
    } else if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        code = VK_F1 + (key - Qt::Key_F1);
    } else if (key > 0xff && key < Qt::Key_Escape) {
        // A character beyond Latin-1: a key of a Cyrillic (or other) layout.
        code = PlacedKey(event.nativeScanCode());
    }
    if (code == 0) {
        return 0;
    }
    const Qt::KeyboardModifiers mods = event.modifiers();
    TShiftState shift = 0;
    if (mods & Qt::ShiftModifier) {
        shift |= ssShift;
    }
    if (mods & Qt::ControlModifier) {
        shift |= ssCtrl;
    }
    if (mods & Qt::AltModifier) {
        shift |= ssAlt;
    }
    return ShortCut(code, shift);
}

// The pop-up menus that a key or a right click in `widget` reaches, innermost first: the
// control's own, then each enclosing control's, out to the form's.
std::vector<TPopupMenu*> MenusAround(QWidget* widget) {
    std::vector<TPopupMenu*> menus;
    for (TControl* control = TControl::FromWidget(widget); control;
         control = TControl::FromWidget(control->Widget()->parentWidget())) {
        if (control->PopupMenu()) {
            menus.push_back(control->PopupMenu());
        }
    }
    return menus;
}

// Where a menu opened from the keyboard shows: under the caret of `widget`, or at its middle
// for a widget without one.
QPoint CaretPoint(QWidget* widget) {
    const QRect caret = widget->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    return widget->mapToGlobal(caret.isValid() ? caret.bottomLeft() : widget->rect().center());
}

// Shift+F10 opens the pop-up menu, as the Menu key does.
bool IsMenuKey(const QKeyEvent& event) {
    return event.key() == Qt::Key_F10 &&
           (event.modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier;
}

// The routing MenuRouter.h describes, as an application-wide event filter.
class MenuRouter : public QObject {
  public:
    // One router per application object, which owns it and so deletes it when it goes.
    static void Install() {
        static QPointer<MenuRouter> router;
        if (!router) {
            router = new MenuRouter;
            router->setParent(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(router);
        }
    }

  protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        switch (event->type()) {
            case QEvent::ShortcutOverride:
            case QEvent::KeyPress:
                return RouteKey(target, static_cast<QKeyEvent*>(event));
            case QEvent::ContextMenu:
                return RouteContextMenu(target, static_cast<QContextMenuEvent*>(event));
            default:
                return false;
        }
    }

  private:
    static QWidget* FormWidgetOf(QObject* target) {
        auto* widget = qobject_cast<QWidget*>(target);
        const TControl* window = widget ? TControl::FromWidget(widget->window()) : nullptr;
        if (!window || !window->IsForm()) {
            return nullptr;
        }
        return widget;
    }

    static TMenuItem* ItemFor(QWidget* widget, TShortCut shortCut) {
        for (TPopupMenu* menu : MenusAround(widget)) {
            for (int i = 0; i < menu->Count(); ++i) {
                if (menu->Items(i)->ShortCut() == shortCut) {
                    return menu->Items(i);
                }
            }
        }
        return nullptr;
    }

    bool RouteKey(QObject* target, QKeyEvent* event) {
        QWidget* widget = FormWidgetOf(target);
        // A key is routed once, where it is first delivered: to the focused widget.
        if (!widget || (QApplication::focusWidget() && widget != QApplication::focusWidget())) {
            return false;
        }
        if (IsMenuKey(*event)) {
            const std::vector<TPopupMenu*> menus = MenusAround(widget);
            if (menus.empty()) {
                return false;
            }
            if (event->type() == QEvent::KeyPress) {
                const QPoint at = CaretPoint(widget);
                menus.front()->PopupFromKeyboard(at.x(), at.y());
            }
            event->accept();
            return true;
        }
        const TShortCut shortCut = ShortCutOf(*event);
        TMenuItem* item = shortCut ? ItemFor(widget, shortCut) : nullptr;
        if (!item) {
            return false;
        }
        if (event->type() == QEvent::ShortcutOverride) {
            // Keep the widget's own binding of the key (a memo's Ctrl+A) from running.
            event->accept();
            return true;
        }
        item->Click();
        return true;
    }

    bool RouteContextMenu(QObject* target, QContextMenuEvent* event) {
        QWidget* widget = FormWidgetOf(target);
        if (!widget) {
            return false;
        }
        const std::vector<TPopupMenu*> menus = MenusAround(widget);
        if (!menus.empty()) {
            if (event->reason() == QContextMenuEvent::Keyboard) {
                const QPoint at = CaretPoint(widget);
                menus.front()->PopupFromKeyboard(at.x(), at.y());
            } else {
                menus.front()->Popup(event->globalPos().x(), event->globalPos().y());
            }
        }
        return true;
    }
};

}  // namespace

void InstallMenuRouter() {
    MenuRouter::Install();
}
