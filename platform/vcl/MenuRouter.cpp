#include "MenuRouter.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>
#include <vector>

#include "Controls.h"
#include "Menus.h"
#include "ShortCut.h"

namespace {

// The class library's shortcut value of a key event (ShortCut.h); 0 for a key no menu can hold.
// Qt's codes of letters and digits are their upper-case characters, as virtual key codes are.
TShortCut ShortCutOf(const QKeyEvent& event) {
    const int key = event.key();
    int code = 0;
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) {
        code = key;
    } else if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        code = VK_F1 + (key - Qt::Key_F1);
    } else {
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

// Routes menu shortcuts and context menus the class library's way for every form: the
// first menu around the focused control that holds the key takes it, and a right click
// opens the nearest menu instead of Qt's built-in ones.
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
            menus.front()->Popup(event->globalPos().x(), event->globalPos().y());
        }
        return true;
    }
};

}  // namespace

void InstallMenuRouter() {
    MenuRouter::Install();
}
