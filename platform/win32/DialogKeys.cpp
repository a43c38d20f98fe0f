#include "DialogKeys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

namespace {

// Whether `key` is Alt with a key that types a character: a system key, which the system's
// text boxes never type. AltGr, which a layout may need for characters, is no Alt to Qt.
bool TypesWithAlt(const QKeyEvent& key) {
    return key.modifiers() & Qt::AltModifier && !key.text().isEmpty() && key.text().at(0).isPrint();
}

class DialogKeys : public QObject {
  protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto* pressed = static_cast<const QKeyEvent*>(event);
        auto* box = qobject_cast<QWidget*>(target);
        if (box && box->testAttribute(Qt::WA_InputMethodEnabled) && TypesWithAlt(*pressed)) {
            // The box gets the key without its character, so whatever else the key does there
            // (or in the windows around it, if the box leaves it) still happens. A shortcut
            // or a button's mnemonic has had the key before it gets here.
            QKeyEvent silent(pressed->type(), pressed->key(), pressed->modifiers(),
                             pressed->nativeScanCode(), pressed->nativeVirtualKey(),
                             pressed->nativeModifiers(), QString(), pressed->isAutoRepeat(),
                             static_cast<quint16>(pressed->count()), pressed->device());
            QCoreApplication::sendEvent(box, &silent);
            event->setAccepted(silent.isAccepted());
            return true;
        }
        auto* button = qobject_cast<QPushButton*>(target);
        const auto* key = pressed;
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
