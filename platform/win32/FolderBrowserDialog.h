// The folder browser a person sees behind SHBrowseForFolderA.
// - Shown: the instruction text, the home, desktop and documents folders as places, a tree of
//   folders under the request's root, a status line when BIF_STATUSTEXT asks for one, a
//   location box for a typed or pasted path, a button that makes a new folder, OK and Cancel.
// - It opens on the user's home folder when that lies under the root, so Enter never picks the
//   top of the file system.
// - It accepts only a folder the user may create files in; with BIF_RETURNONLYFSDIRS also only
//   one whose path fits MAX_PATH bytes in Windows-1251, so the shell's path conversion of a
//   confirmed choice never fails. A refusal shows under the location box (Refusal.h) and the
//   browser stays open.
// The widgets carry object names (title, home, desktop, documents, tree, status, location,
// problem, newFolder) for tests; the new folder's name box is "name", its refusal "problem".
#pragma once

#include "Person.h"

// Runs the dialog modally over the request's owner (or the whole application when it has
// none). Calls window.Initialized() once the dialog exists and follows the status and
// selection messages the callback sends it.
FolderBrowseAnswer RunFolderBrowserDialog(const FolderBrowseRequest& request,
                                          FolderBrowserWindow& window);
