// What assistive tools (Qt's AT-SPI bridge, and so screen readers) are told about the class
// library's windows where Qt's own account is wrong or missing:
// - a form is a frame named by its caption (Qt calls a plain top-level widget a filler),
//   and its controls come in tab order, then the others in the order they were created;
// - a one-line box, Qt's own line edits in the dialogs included, is editable while it is open,
//   and read-only and not editable once read-only (Qt's line edit says editable either way),
//   and answers for its text by character, word, sentence and line at once (Qt's answer by
//   word never ends for some texts);
// - a control that runs the same handler as a menu item offers that item's action: a button
//   its press, with the item's shortcut; a label the item's caption, which a click runs;
// - a progress bar's moves are told only as its percent changes, and a one-line box taking
//   the focus is told once, whole, with its selection;
// - a menu item names its caption apart from its shortcut, which it offers as its key in the
//   form screen readers read it from.
// Only the widgets of the class library's controls and menu items, and line edits, are
// described here; every other widget keeps Qt's own description.
#pragma once

#include "Text.h"

class QWidget;

// Puts the descriptions in place for the Qt application; a later call does nothing.
void InstallAccessibility();

// Offers the action a menu item shares with `widget`: its caption `name` (a button
// offers its ordinary press instead) and `keys`, the shortcut's text, empty for none.
void SetSharedAction(QWidget* widget, const Text& name, const Text& keys);
