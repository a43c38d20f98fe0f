#include "DialogKeys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

namespace {

class DialogKeys : public QObject {
  protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        auto* button = qobject_cast<QPushButton*>(target);
        const auto* key = static_cast<const QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // With Shift, Ctrl or Alt held, Enter is not the button's key.
        if (!button || !enter || (key->modifiers() & ~Qt::KeypadModifier) || !button->hasFocus() ||
            !button->isEnabled()) {
            return false;
        }
        button->click();
        return true;
    }
};

}  // namespace

void InstallDialogKeys() {
    static QPointer<DialogKeys> keys;
    if (!keys && QCoreApplication::instance()) {
        keys = new DialogKeys;
        keys->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(keys);
    }
}
