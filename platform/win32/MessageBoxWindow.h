// The window MessageBoxA shows on the screen: the icon its flags name, the text, and one OK
// button, or Yes and No for a question. Qt's own message box wraps any line wider than about 500
// pixels; the program's boxes break their lines where the text does, so this one keeps every line
// whole and grows to the widest of them, wrapping only a line that would not fit on the screen at
// all.
#pragma once

#include <QDialog>

#include "Person.h"

class QLabel;

class MessageBoxWindow : public QDialog {
  public:
    explicit MessageBoxWindow(const MessageBoxRequest& request);

    // IDOK, or IDYES or IDNO for a question; IDNO when it was closed without an answer.
    int Answer() const { return answer_; }

  protected:
    // Announces the box to assistive tools as it appears.
    void showEvent(QShowEvent* event) override;

  private:
    friend struct MessageBoxWindowTesting;

    QLabel* text_;
    int answer_ = IDOK;
};
