#include "ListFile.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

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

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Whether `bytes` is UTF-8 throughout; `nonAscii` tells whether any character is not ASCII.
bool IsUtf8(std::string_view bytes, bool& nonAscii) {
    nonAscii = false;
    std::size_t i = 0;
    const std::size_t size = bytes.size();
    while (i < size) {
        // Runs of ASCII, most of any list, eight bytes at a time.
        while (i + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + i, 8);
            if (word & 0x8080808080808080u) {
                break;
            }
            i += 8;
        }
        if (i == size) {
            break;
        }
        const utf8::Decoded c = utf8::DecodeOne(bytes.data() + i, bytes.data() + size);
        if (c.code == utf8::kNotUtf8) {
            return false;
        }
        nonAscii |= c.length > 1;
        i += c.length;
    }
    return true;
}

// UTF-8 `bytes` in the code page: a character it cannot hold, and a byte that starts no
// UTF-8 character, becomes "?" and is counted in `replaced`.
std::string CodePageOf(std::string_view bytes, std::size_t& replaced) {
    std::string out(bytes.size(), '\0');
    char* o = out.data();
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            *o++ = static_cast<char>(lead);
            ++i;
            continue;
        }
        // A byte that starts no character is one "?", as is a character the code page lacks.
        const utf8::Decoded c = utf8::DecodeOne(bytes.data() + i, bytes.data() + bytes.size());
        const int byte = c.code > 0xFFFF ? -1 : cp1251::ByteOf(static_cast<char16_t>(c.code));
        if (byte < 0) {
            ++replaced;
        }
        *o++ = static_cast<char>(byte < 0 ? '?' : byte);
        i += c.length;
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

}  // namespace

EInvalidOperation MemoCapacityExceeded() {
    return EInvalidOperation("Text exceeds memo capacity");
}

ListFileText DecodeListFile(std::string bytes, std::size_t capacity) {
    ListFileText file;
    const std::string_view head = ListText(bytes);
    bool nonAscii = false;
    const bool marked = head.starts_with(kByteOrderMark);
    if (marked || (IsUtf8(head, nonAscii) && nonAscii)) {
        file.encoding = marked ? ListEncoding::kUtf8WithMark : ListEncoding::kUtf8;
        const std::string_view body = head.substr(marked ? kByteOrderMark.size() : 0);
        std::string text = CodePageOf(body, file.replaced);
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
    file.encoding = IsAscii(head) ? ListEncoding::kNone : ListEncoding::kCodePage;
    // Each lone break adds one byte, so an equal length means every break is CR LF already.
    file.whole = CrLfLength(bytes) == bytes.size() ? std::move(bytes) : ToCrLf(bytes);
    return file;
}

ListFileText ReadListFileText(const Text& fileName, std::size_t capacity) {
    auto cannotOpen = [&] { return EFOpenError(Text("Cannot open file ") + fileName); };

    const std::string path = cp1251::ToUtf8(fileName.View());
    // Non-blocking, so a pipe planted under the name fails instead of hanging the program.
    posixfile::FileHandle file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    if (!file.IsOpen() || ::fstat(file.Get(), &info) != 0 || S_ISDIR(info.st_mode) ||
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
    text.device = info.st_dev;
    text.inode = info.st_ino;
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

ListEncoding DesktopListEncoding() {
    const std::string_view codeset = ::nl_langinfo(CODESET);
    return codeset == "UTF-8" ? ListEncoding::kUtf8 : ListEncoding::kCodePage;
}

bool EncodeListText(std::string_view text, ListEncoding encoding, std::string& out) {
    if (encoding == ListEncoding::kNone) {
        encoding = DesktopListEncoding();
    }
    if (encoding == ListEncoding::kCodePage || (encoding == ListEncoding::kUtf8 && IsAscii(text))) {
        return false;
    }
    // Each byte's UTF-8, made once: lists of many megabytes pass through here.
    struct Sequence {
        char bytes[3];
        unsigned char length;
    };
    static const auto table = [] {
        std::array<Sequence, 256> t{};
        for (int b = 0; b < 256; ++b) {
            const std::string utf8 = cp1251::ToUtf8(std::string(1, static_cast<char>(b)));
            std::memcpy(t[b].bytes, utf8.data(), utf8.size());
            t[b].length = static_cast<unsigned char>(utf8.size());
        }
        return t;
    }();
    const std::string_view mark =
        encoding == ListEncoding::kUtf8WithMark ? kByteOrderMark : std::string_view();
    std::size_t size = mark.size();
    for (const char c : text) {
        size += table[static_cast<unsigned char>(c)].length;
    }
    out.resize(size);
    char* o = out.data();
    o = std::copy(mark.begin(), mark.end(), o);
    for (const char c : text) {
        const Sequence& s = table[static_cast<unsigned char>(c)];
        *o++ = s.bytes[0];
        if (s.length > 1) {
            *o++ = s.bytes[1];
            if (s.length > 2) {
                *o++ = s.bytes[2];
            }
        }
    }
    return true;
}

void WriteListFile(const Text& fileName, std::string_view text) {
    using posixfile::ReplaceStep;
    auto cannotCreate = [&] { return EFCreateError(Text("Cannot create file ") + fileName); };
    auto writeFailed = [] { return EWriteError("Stream write error"); };

    // A link stays a link: what it leads to takes the text, or is made when missing; but only
    // a link that the kernel's protection of shared folders would follow.
    const posixfile::PathEnd target = posixfile::FollowLinks(cp1251::ToUtf8(fileName.View()));
    if (!target.folder.IsOpen()) {
        throw cannotCreate();
    }
    const int folder = target.folder.Get();
    const std::string& name = target.name;
    posixfile::FileHandle existing =
        posixfile::OpenForWriting(folder, name, posixfile::IfMissing::kFail);
    if (!existing.IsOpen()) {
        if (existing.Error() != ENOENT) {
            throw cannotCreate();
        }
        posixfile::ReplaceOptions fresh;
        fresh.replace = false;
        const auto made = posixfile::ReplaceWhole(folder, name, text, fresh);
        if (made.step == ReplaceStep::kWrite) {
            throw writeFailed();
        }
        if (!made) {
            throw cannotCreate();
        }
        return;
    }

    // Held to the end, so no other opener sees the change half done.
    struct stat info {};
    if (posixfile::LockExclusively(existing.Get()) != 0 || ::fstat(existing.Get(), &info) != 0) {
        throw cannotCreate();
    }
    // A new file in the old one's place would part it from its other hard links; a device or
    // a pipe is no file to replace.
    if (S_ISREG(info.st_mode) && info.st_nlink == 1) {
        posixfile::ReplaceOptions same;
        same.mode = info.st_mode & 07777;
        same.owner = info.st_uid;
        same.group = info.st_gid;
        // Who may read it stays as it was: its access list and other attributes go along.
        same.attributesOf = existing.Get();
        const auto replaced = posixfile::ReplaceWhole(folder, name, text, same);
        if (replaced) {
            return;
        }
        if (replaced.step == ReplaceStep::kWrite) {
            throw writeFailed();
        }
        // No file could be made beside it, none could take its owner, group, mode and
        // attributes (the saver is not root, or the attributes are not for the saver to set),
        // or none could take its name: it is written where it is.
    }
    // The room is reserved first, so a full disk fails with the old text untouched.
    if (posixfile::RewriteInPlace(existing.Get(), text) != 0 || existing.Close() != 0) {
        throw writeFailed();
    }
}
