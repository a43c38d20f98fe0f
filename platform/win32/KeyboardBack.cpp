#include "KeyboardBack.h"

#include <QApplication>
#include <QTimer>

namespace {

// How often and how far apart a request for the keyboard is made again.
constexpr int kTries = 12;
constexpr int kTryEveryMs = 250;

// The window the keyboard is on its way back to, until it is there.
QPointer<QWidget>& OnItsWay() {
    static QPointer<QWidget> window;
    return window;
}

void GiveBack(const QPointer<QWidget>& window, int triesLeft) {
    if (!window || !window->isVisible()) {
        return;
    }
    if (QApplication::activeWindow() == window) {
        if (OnItsWay() == window) {
            OnItsWay() = nullptr;
        }
        return;
    }
    // Another window of the program has the keyboard, or a modal one is on its way to it:
    // its turn.
    const QWidget* modal = QApplication::activeModalWidget();
    if (QApplication::activeWindow() || (modal && modal != window)) {
        return;
    }
    window->activateWindow();
    if (triesLeft > 0) {
        QTimer::singleShot(kTryEveryMs, window,
                           [window, triesLeft] { GiveBack(window, triesLeft - 1); });
    }
}

}  // namespace

KeyboardBack::KeyboardBack() : window_(QApplication::activeWindow()) {
    if (!window_) {
        window_ = OnItsWay();
    }
    if (window_) {
        focus_ = window_->focusWidget();
    }
}

KeyboardBack::~KeyboardBack() {
    if (!window_ || !window_->isVisible()) {
        return;
    }
    OnItsWay() = window_;
    // The control that had the focus gets it again as the window gets the keyboard.
    if (focus_ && focus_->window() == window_ && focus_->isVisible() && focus_->isEnabled() &&
        window_->focusWidget() != focus_) {
        focus_->setFocus(Qt::OtherFocusReason);
    }
    GiveBack(window_, kTries);
}
