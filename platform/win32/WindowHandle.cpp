/*
 * Keeps a handle as an integer in a dynamic property of the widget it is set on.
 */
#include "WindowHandle.h"

#include <QVariant>
#include <QWidget>

namespace {
constexpr const char* kHandleProperty = "win32WindowHandle";
}

void SetWindowHandle(QWidget* window, HWND handle) {
    window->setProperty(kHandleProperty, QVariant::fromValue(reinterpret_cast<quintptr>(handle)));
}

HWND WindowHandleOf(QWidget* window) {
    if (!window) {
        return nullptr;
    }
    // Only the top-level window is asked, so a handle set on a child goes unseen.
    const QVariant value = window->window()->property(kHandleProperty);
    return value.isValid() ? reinterpret_cast<HWND>(value.value<quintptr>()) : nullptr;
}
