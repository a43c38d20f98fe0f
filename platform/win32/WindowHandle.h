// Ties a top-level Qt window to the handle that other code addresses it by.
#pragma once

#include "WinDef.h"

class QWidget;

void SetWindowHandle(QWidget* window, HWND handle);
// The handle of `window` or of the top-level window that holds it; null for none.
HWND WindowHandleOf(QWidget* window);
