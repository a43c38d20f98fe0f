#include "ListFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "PosixFile.h"
#include "Utf8.h"

std::size_t CrLfLength(std::string_view bytes) {
    std::size_t added = 0;
    const std::size_t size = bytes.size();
    for (std::size_t i = 0; i < size; ++i) {
        const char c = bytes[i];
        if (c == '\r') {
            if (i + 1 < size && bytes[i + 1] == '\n') {
                ++i;
            } else {
                ++added;
            }
        } else if (c == '\n') {
            ++added;
        }
    }
    return size + added;
}

std::string ToCrLf(std::string_view bytes) {
    std::string out;
    out.reserve(CrLfLength(bytes));
    const std::size_t size = bytes.size();
    for (std::size_t i = 0; i < size; ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            if (c == '\r' && i + 1 < size && bytes[i + 1] == '\n') {
                ++i;
            }
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

// Whether a character of a file's UTF-8 reading shows that the file is no UTF-8 text but
// Windows-1251 that forms UTF-8 by chance: a C1 control, or a letter of the scripts that a
// capital letter before Ё, ё or punctuation spells in UTF-8 and no Russian office file holds
// (Armenian, Hebrew, Arabic, Syriac, Thaana, NKo). Anything else is taken for text, as the
// desktop's own editors take it.
constexpr bool PlainlyNotText(char32_t code) {
    return (code >= 0x80 && code <= 0x9F) || (code >= 0x530 && code <= 0x7FF);
}

// What a load makes of `bytes` as UTF-8, in one pass that stops at the first character that
// decides it for the code page.
enum class Utf8Reading {
    kAscii,     // nothing but ASCII
    kText,      // UTF-8 text with a character beyond ASCII
    kCodePage,  // no UTF-8, or UTF-8 that is plainly not text
};

Utf8Reading ReadingOf(std::string_view bytes) {
    bool nonAscii = false;
    const char* const end = bytes.data() + bytes.size();
    for (std::size_t i = AsciiRunEnd(bytes, 0); i < bytes.size(); i = AsciiRunEnd(bytes, i)) {
        const utf8::Decoded c = utf8::DecodeOne(bytes.data() + i, end);
        if (c.code == utf8::kNotUtf8 || PlainlyNotText(c.code)) {
            return Utf8Reading::kCodePage;
        }
        nonAscii = true;
        i += c.length;
    }
    return nonAscii ? Utf8Reading::kText : Utf8Reading::kAscii;
}

}  // namespace

ListEncoding ListEncodingOf(std::string_view head) {
    if (head.starts_with(kByteOrderMark)) {
        return ListEncoding::kUtf8WithMark;
    }
    switch (ReadingOf(head)) {
        case Utf8Reading::kAscii:
            return ListEncoding::kNone;
        case Utf8Reading::kText:
            return ListEncoding::kUtf8;
        case Utf8Reading::kCodePage:
            break;
    }
    return ListEncoding::kCodePage;
}

bool ShowsCodePage(std::string_view bytes) {
    return ReadingOf(bytes) == Utf8Reading::kCodePage;
}

EInvalidOperation MemoCapacityExceeded() {
    return EInvalidOperation("Text exceeds memo capacity");
}

ListFileText DecodeListFile(std::string bytes, std::size_t capacity) {
    ListFileText file;
    const std::string_view head = ListText(bytes);
    file.zeroByte = head.size() < bytes.size();
    file.afterZeroByte = file.zeroByte ? bytes.size() - head.size() - 1 : 0;
    const ListEncoding encoding = ListEncodingOf(head);
    const bool marked = encoding == ListEncoding::kUtf8WithMark;
    if (marked || encoding == ListEncoding::kUtf8) {
        file.encoding = encoding;
        const std::string_view body = head.substr(marked ? kByteOrderMark.size() : 0);
        std::string text;
        file.replaced = cp1251::AppendFromUtf8(body, text);
        const std::string_view tail = std::string_view(bytes).substr(head.size());
        if (text.size() + tail.size() > capacity || CrLfLength(text) > capacity) {
            throw MemoCapacityExceeded();
        }
        std::string rest = CrLfLength(tail) == tail.size() ? std::string(tail) : ToCrLf(tail);
        const bool breaksAsCrLf = CrLfLength(text) == text.size();
        if (file.replaced == 0) {
            // The file's own bytes are the text in UTF-8 already, but for the mark and the
            // line breaks.
            bytes.resize(head.size());
            bytes.erase(0, marked ? kByteOrderMark.size() : 0);
            file.utf8 = breaksAsCrLf ? std::move(bytes) : ToCrLf(bytes);
        }
        file.whole = breaksAsCrLf ? std::move(text) : ToCrLf(text);
        file.whole += rest;
        return file;
    }
    if (bytes.size() > capacity || CrLfLength(head) > capacity) {
        throw MemoCapacityExceeded();
    }
    file.encoding = encoding;
    // Each lone break adds one byte, so an equal length means every break is CR LF already.
    file.whole = CrLfLength(bytes) == bytes.size() ? std::move(bytes) : ToCrLf(bytes);
    return file;
}

ListFileText ReadListFileText(const Text& fileName, std::size_t capacity) {
    auto cannotOpen = [&] { return EFOpenError(Text("Cannot open file ") + fileName); };

    const std::string path = cp1251::ToUtf8(fileName.View());
    // Non-blocking, so a pipe without a writer opens at once instead of hanging the program;
    // only a plain file is read: a pipe would give what its writer happens to send (nothing,
    // without one), a device or a socket no list at all.
    posixfile::FileHandle file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    if (!file.IsOpen() || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        posixfile::LockExclusively(file.Get()) != 0) {
        throw cannotOpen();
    }
    // UTF-8 takes up to four bytes for a character the box holds in one, and the mark three.
    const std::size_t largest =
        capacity > (SIZE_MAX - 3) / 4 ? SIZE_MAX : capacity * 4 + kByteOrderMark.size();
    std::string bytes;
    const int read = posixfile::ReadAll(file.Get(), largest, bytes);
    if (read == EFBIG) {
        throw MemoCapacityExceeded();
    }
    if (read != 0) {
        throw EReadError("Stream read error");
    }
    file.Close();

    ListFileText text = DecodeListFile(std::move(bytes), capacity);
    text.stamp = {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
    return text;
}

std::string ReadWholeListFile(const Text& fileName, std::size_t capacity) {
    return ReadListFileText(fileName, capacity).whole;
}

std::string_view ListText(std::string_view whole) {
    return whole.substr(0, whole.find('\0'));
}

std::string ReadListFile(const Text& fileName, std::size_t capacity) {
    std::string whole = ReadWholeListFile(fileName, capacity);
    whole.resize(ListText(whole).size());
    return whole;
}
