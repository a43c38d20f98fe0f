// The folder browser a person sees behind SHBrowseForFolderA: the instruction text, a tree of
// folders under the request's root, a status line when BIF_STATUSTEXT asks for one, a
// location box for a typed or pasted path, OK and Cancel. With BIF_RETURNONLYFSDIRS it
// accepts only a folder whose path fits MAX_PATH bytes in Windows-1251, so the shell's path
// conversion of a confirmed choice never fails; otherwise any existing folder under the root.
// The widgets carry object names (title, places, tree, status, location, problem) for tests.
#pragma once

#include "Person.h"

// Runs the dialog modally over the request's owner (or the whole application when it has
// none). Calls window.Initialized() once the dialog exists and follows the status and
// selection messages the callback sends it.
FolderBrowseAnswer RunFolderBrowserDialog(const FolderBrowseRequest& request,
                                          FolderBrowserWindow& window);
