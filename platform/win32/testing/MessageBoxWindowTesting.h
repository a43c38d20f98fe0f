// What only tests look at in the message-box window: the label that holds its text.
#pragma once

#include "MessageBoxWindow.h"

struct MessageBoxWindowTesting {
    static QLabel* TextLabel(const MessageBoxWindow& box) { return box.text_; }
};
