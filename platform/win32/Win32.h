// The Windows user-interface calls the program relies on, over this platform's windows.
#pragma once

#include "WinDef.h"

// A box with no owner leaves every window usable and returns when it is closed.
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT flags);
void PostQuitMessage(int exitCode);
// The active window of the program, or null when none of its windows is active.
HWND GetActiveWindow();
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
