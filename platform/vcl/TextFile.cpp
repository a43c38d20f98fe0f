#include "TextFile.h"

#include <optional>
#include <utility>

TextModeFile::~TextModeFile() {
    Close();
}

namespace {

// The folder the person chose in the browser is taken as it was opened then, not looked up
// again: its path may lead elsewhere by now.
posixfile::FileHandle OpenFolderAt(const Text& path) {
    const std::string bytes = cp1251::ToUtf8(path.View());
    if (std::optional<posixfile::FileHandle> chosen = posixfile::ChosenFolderAt(bytes)) {
        return std::move(*chosen);
    }
    return posixfile::OpenFolder(bytes);
}

}  // namespace

TextFileFolder::TextFileFolder(const Text& path) : folder_(OpenFolderAt(path)) {}

bool TextModeFile::Create(const TextFileFolder& folder, const Text& name) {
    return CreateIn(folder.folder_, cp1251::ToUtf8(name.View()));
}

bool TextModeFile::Create(const Text& path) {
    const std::string whole = cp1251::ToUtf8(path.View());
    return CreateIn(posixfile::OpenFolder(posixfile::FolderOf(whole)), posixfile::NameOf(whole));
}

bool TextModeFile::CreateIn(const posixfile::FileHandle& folder, const std::string& name) {
    Close();
    error_ = folder.Error();
    if (error_ != 0) {
        return false;
    }
    file_ = posixfile::OpenToReplace(folder.Get(), name);
    if (!file_.IsOpen()) {
        error_ = file_.Error();
        return false;
    }
    // Emptied only now that it is known to be a file a letter may replace.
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
