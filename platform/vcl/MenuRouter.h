// Routes menu shortcuts and context menus the class library's way for every form: a key goes
// to the first pop-up menu around the focused control that holds it as an item's shortcut,
// before the widget's own binding of the key, and a right click opens the nearest menu in
// place of Qt's built-in ones. Only keys a menu can hold (letters, digits and function keys
// with their shift keys, ShortCut.h) are looked up; every other key and every window that is
// not a form's is left to Qt. The menus themselves are Menus.h's.
#pragma once

// Puts the router in place for the Qt application, which owns it; a later call does nothing.
void InstallMenuRouter();
