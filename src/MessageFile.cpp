/*
 * Turns one recipient's letter into a text file. Both WriteMessageFile overloads create the file,
 * one by name in an open folder and the other by path, then hand it to WriteLetter for the
 * headers, body and closing. Line writes go unchecked one by one; the file's error is read once,
 * after Close or a failed Create.
 */
#include "MessageFile.h"

#include "MessageFileTesting.h"

namespace {

Text MessageFileName(int index) {
    return "MailMsg_" + IntToStr(index) + ".msg";
}

MessageFileResult WriteLetter(TextModeFile& file, const Text& sender, const Text& recipient,
                              const Text& subject, const TStringList& body) {
    file.WriteLine("From: ", sender.View());
    file.WriteLine("Reply-To: ", sender.View());
    file.WriteLine("To: ", recipient.View());
    file.WriteLine("Subject: ", subject.View());
    file.WriteLine("MIME-Version: 1.0");
    file.WriteLine("Content-Type: text/plain; charset=Windows-1251");
    file.WriteLine("Content-Transfer-Encoding: 8bit");
    // This empty line ends the headers; mail readers take everything after it as the body.
    file.WriteLine("");
    const int lines = body.Count();
    for (int j = 0; j < lines; ++j) {
        file.WriteLine(body.Line(j).View());
    }
    file.WriteLine("");
    file.WriteLine("");
    // Closed before Error is read, so the result can cover the closing too.
    file.Close();
    return {file.Error()};
}

}  // namespace

Text MessageFilePath(const Text& folder, int index) {
    // With index 0, "/" gives "/MailMsg_0.msg" and "/tmp" gives "/tmp/MailMsg_0.msg".
    return folder + (folder == Text("/") ? "" : "/") + MessageFileName(index);
}

MessageFileResult WriteMessageFile(const TextFileFolder& folder, int index, const Text& sender,
                                   const Text& recipient, const Text& subject,
                                   const TStringList& body) {
    TextModeFile file;
    if (!file.Create(folder, MessageFileName(index))) {
        return {file.Error()};
    }
    return WriteLetter(file, sender, recipient, subject, body);
}

MessageFileResult WriteMessageFile(const Text& path, const Text& sender, const Text& recipient,
                                   const Text& subject, const TStringList& body) {
    TextModeFile file;
    if (!file.Create(path)) {
        return {file.Error()};
    }
    return WriteLetter(file, sender, recipient, subject, body);
}
