#include "TextFile.h"

TextModeFile::~TextModeFile() {
    Close();
}

bool TextModeFile::Create(const Text& path) {
    Close();
    error_ = 0;
    file_ = posixfile::OpenForWriting(cp1251::ToUtf8(path.View()), posixfile::IfMissing::kCreate);
    if (!file_.IsOpen()) {
        error_ = file_.Error();
        return false;
    }
    error_ = posixfile::EmptyFile(file_.Get());
    if (error_ != 0) {
        file_.Close();
        return false;
    }
    return true;
}

namespace {

void AppendTranslated(std::string& out, std::string_view text) {
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        if (lf == std::string_view::npos) {
            out.append(text);
            return;
        }
        out.append(text.substr(0, lf));
        out.append("\r\n");
        text.remove_prefix(lf + 1);
    }
}

}  // namespace

void TextModeFile::WriteLine(std::string_view head, std::string_view tail) {
    if (!file_.IsOpen() || error_ != 0) {
        return;
    }
    // One buffer serves every line of every file; a batch writes hundreds of thousands.
    thread_local std::string buffer;
    buffer.clear();
    AppendTranslated(buffer, head);
    AppendTranslated(buffer, tail);
    buffer.append("\r\n");
    error_ = posixfile::WriteAll(file_.Get(), buffer);
}

bool TextModeFile::Close() {
    if (file_.IsOpen()) {
        const int closed = file_.Close();
        if (error_ == 0) {
            error_ = closed;
        }
    }
    return error_ == 0;
}
