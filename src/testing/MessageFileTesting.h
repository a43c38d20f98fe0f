// The message file written straight to a path, which only tests need: the program always
// writes into its chosen folder.
#pragma once

#include "MessageFile.h"

// WriteMessageFile for the file `path`, in the folder that the rest of the path names.
MessageFileResult WriteMessageFile(const Text& path, const Text& sender, const Text& recipient,
                                   const Text& subject, const TStringList& body);
