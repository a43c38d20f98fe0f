// The system's keys for push buttons that Qt leaves out: Enter (the main keyboard's or the
// keypad's) clicks the focused push button in every window of the program, the main window's
// buttons and those of the boxes and dialogs alike, as Space already does. Qt clicks a focused
// button on Enter only when it is a dialog's default or automatic default, and otherwise gives
// the key to the dialog, which clicks its default button instead. And Alt with a key that
// types a character is a system key: it types nothing into any text box of the program, the
// main window's and those inside Qt's own dialogs alike, in whatever layout; under X, Qt would
// type the key's character.
#pragma once

// Once per Qt application, which owns what it installs.
void InstallDialogKeys();
