// The folder browser's box that makes a new folder.
#pragma once

#include <QString>

#include "Win32.h"

class QWidget;

// Asks for the name of a folder to make inside `parent` and makes it; the folder made, or an
// empty text when the person cancelled. A refused name or a failed attempt is explained under
// the name box (object name "name", its refusal "problem"), and the person may try another
// name. With BIF_RETURNONLYFSDIRS in `flags` it refuses a folder that could not be chosen.
QString AskForNewFolder(const QString& parent, UINT flags, QWidget* owner);
