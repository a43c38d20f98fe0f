// The keyboard goes back to the window that had it when a box or dialog the person answered
// closes, and to the control in it that had the focus, as the system gives it back to the
// owner. Without a window manager (and with some) nothing else does, and keys and a screen
// reader would then have no window to go to.
// - The window system gives the keyboard back a moment after it is asked: a box that opens in
//   that moment (the report after the folder picker) finds no window with the keyboard, and
//   returns it to the window on its way back.
// - A request the window system passes over is made again for a moment, until the window has
//   the keyboard or another window of the program has taken it.
#pragma once

#include <QPointer>
#include <QWidget>

class KeyboardBack {
  public:
    KeyboardBack();
    ~KeyboardBack();
    KeyboardBack(const KeyboardBack&) = delete;
    KeyboardBack& operator=(const KeyboardBack&) = delete;

  private:
    QPointer<QWidget> window_;
    QPointer<QWidget> focus_;
};
