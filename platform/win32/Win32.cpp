/*
 * Carries the program's Windows user-interface calls over to the person in charge, the Qt
 * application and the window objects themselves.
 */
#include "Win32.h"

#include <QApplication>
#include <QWidget>

#include "Person.h"
#include "WindowHandle.h"

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT flags) {
    MessageBoxRequest request;
    request.owner = owner;
    request.text = Text(text);
    request.caption = Text(caption);
    request.flags = flags;
    return EndBusyAndGetPerson().ShowMessageBox(request);
}

void PostQuitMessage(int exitCode) {
    QCoreApplication::exit(exitCode);
}

HWND GetActiveWindow() {
    return WindowHandleOf(QApplication::activeWindow());
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The window handles the message before this returns; a null window gives 0.
    return window ? window->OnMessage(message, wParam, lParam) : 0;
}
