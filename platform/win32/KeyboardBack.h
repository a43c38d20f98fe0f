// The keyboard goes back to the window that had it when a box or dialog the person answered
// closes, as the system gives it back to the owner. Without a window manager (and with some)
// nothing else does, and keys and a screen reader would then have no window to go to.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QWidget>

class KeyboardBack {
  public:
    KeyboardBack() : window_(QApplication::activeWindow()) {}
    ~KeyboardBack() {
        if (window_ && window_->isVisible()) {
            window_->activateWindow();
        }
    }
    KeyboardBack(const KeyboardBack&) = delete;
    KeyboardBack& operator=(const KeyboardBack&) = delete;

  private:
    QPointer<QWidget> window_;
};
