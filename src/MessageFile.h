// The letter files a batch writes, one per recipient.
#pragma once

#include "Classes.h"
#include "TextFile.h"

// "MailMsg_<index>.msg" in `folder`; the root folder gets no added delimiter.
Text MessageFilePath(const Text& folder, int index);

struct MessageFileResult {
    int error = 0;  // 0 when written, else the system's error number
};

// Writes letter `index` ("MailMsg_<index>.msg") into the open `folder`: the seven header lines,
// an empty line, the body lines and two empty lines, each line end as CR LF.
// - A file of that name is replaced as TextModeFile::Create allows (not another user's in a
//   shared sticky folder, nor a read-only one); a link, pipe, device or folder under the name
//   is left untouched and fails the letter.
// - A file that cannot be created or written is left as far as it got, and the result says why.
MessageFileResult WriteMessageFile(const TextFileFolder& folder, int index, const Text& sender,
                                   const Text& recipient, const Text& subject,
                                   const TStringList& body);
