#include "ListFile.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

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

// How a load reads `head`, the bytes before the first zero byte.
ListEncoding EncodingOf(std::string_view head) {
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

}  // namespace

EInvalidOperation MemoCapacityExceeded() {
    return EInvalidOperation("Text exceeds memo capacity");
}

ListFileText DecodeListFile(std::string bytes, std::size_t capacity) {
    ListFileText file;
    const std::string_view head = ListText(bytes);
    file.zeroByte = head.size() < bytes.size();
    file.afterZeroByte = file.zeroByte ? bytes.size() - head.size() - 1 : 0;
    const ListEncoding encoding = EncodingOf(head);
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

namespace {

// The list files this process read or wrote last, with the encoding a load finds in each,
// known again by their identity and their last change: a save over one of them needs no
// second reading to know its encoding.
struct KnownFile {
    dev_t device;
    ino_t inode;
    off_t size;
    timespec modified;
    timespec changed;
    ListEncoding encoding;
};
std::vector<KnownFile> knownFiles;
constexpr std::size_t kKnownFiles = 8;

bool Same(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

KnownFile* Known(const struct stat& info) {
    for (KnownFile& file : knownFiles) {
        if (file.device == info.st_dev && file.inode == info.st_ino && file.size == info.st_size &&
            Same(file.modified, info.st_mtim) && Same(file.changed, info.st_ctim)) {
            return &file;
        }
    }
    return nullptr;
}

void Remember(const struct stat& info, ListEncoding encoding) {
    if (!S_ISREG(info.st_mode)) {
        return;
    }
    std::erase_if(knownFiles, [&](const KnownFile& file) {
        return file.device == info.st_dev && file.inode == info.st_ino;
    });
    if (knownFiles.size() == kKnownFiles) {
        knownFiles.erase(knownFiles.begin());
    }
    knownFiles.push_back(
        {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim, encoding});
}

}  // namespace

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
    text.device = info.st_dev;
    text.inode = info.st_ino;
    Remember(info, text.encoding);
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

namespace {

// The encoding of the desktop, for text that came from no file.
ListEncoding DesktopListEncoding() {
    const std::string_view codeset = ::nl_langinfo(CODESET);
    return codeset == "UTF-8" ? ListEncoding::kUtf8 : ListEncoding::kCodePage;
}

// The encoding that a save writes to `fileName` of a text that came in `remembered` (kNone:
// from no file, or ASCII alone) and, with `asciiText`, holds only ASCII. A new file, or
// anything but a plain file, gets `remembered`, or the desktop's encoding.
ListEncoding SaveEncoding(const Text& fileName, ListEncoding remembered, bool asciiText) {
    const ListEncoding own = remembered == ListEncoding::kNone ? DesktopListEncoding() : remembered;
    const std::string path = cp1251::ToUtf8(fileName.View());
    struct stat info {};
    // Looked at first, so that no pipe or device is opened.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return own;
    }
    posixfile::FileHandle file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.IsOpen() || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return own;
    }
    ListEncoding found = ListEncoding::kNone;
    if (const KnownFile* known = Known(info)) {
        found = known->encoding;
    } else {
        // A mark shows at once, and so does, mostly, a file in the code page; only ASCII and
        // UTF-8 need the whole file, and only for a text that is not ASCII alone.
        std::string bytes(static_cast<std::size_t>(std::min<off_t>(info.st_size, 65536)), '\0');
        const ssize_t got = ::read(file.Get(), bytes.data(), bytes.size());
        bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        const std::string_view head = ListText(bytes);
        // A character that the end of the part read may have cut proves nothing: the part
        // is looked at up to the last byte that starts no character and follows none.
        std::size_t sure = head.size();
        if (head.size() == bytes.size() && bytes.size() < static_cast<std::size_t>(info.st_size)) {
            while (sure > 0 && static_cast<unsigned char>(head[sure - 1]) >= 0x80) {
                --sure;
            }
        }
        if (head.starts_with(kByteOrderMark)) {
            found = ListEncoding::kUtf8WithMark;
        } else if (asciiText) {
            found = ListEncoding::kUtf8;  // only the mark counts: no mark
        } else if (ReadingOf(head.substr(0, sure)) == Utf8Reading::kCodePage) {
            found = ListEncoding::kCodePage;
        } else if (::lseek(file.Get(), 0, SEEK_SET) == 0 &&
                   posixfile::ReadAll(file.Get(), kMemoCapacity * 4 + 3, bytes) == 0) {
            found = EncodingOf(ListText(bytes));
        }
    }
    // Over a file, the mark is written where that file has one; a file in the code page or
    // in UTF-8 keeps its encoding (the box holds only characters that both can write); over
    // one of ASCII alone, the text keeps its own.
    if (found == ListEncoding::kNone) {
        return own == ListEncoding::kUtf8WithMark ? ListEncoding::kUtf8 : own;
    }
    return found;
}

// Remembers, for SaveEncoding, the encoding that a load would find in the file just saved as
// `fileName`.
void RememberListFile(const Text& fileName, ListEncoding encoding) {
    struct stat info {};
    if (::stat(cp1251::ToUtf8(fileName.View()).c_str(), &info) == 0) {
        Remember(info, encoding);
    }
}

}  // namespace

void ListFileOrigin::Forget() {
    encoding_ = ListEncoding::kNone;
    lossy_ = false;
}

void ListFileOrigin::Took(const ListFileText& file) {
    encoding_ = file.encoding;
    lossy_ = file.replaced > 0;
    device_ = file.device;
    inode_ = file.inode;
}

bool ListFileOrigin::WouldLoseReplaced(const Text& fileName) const {
    struct stat info {};
    return lossy_ && ::stat(cp1251::ToUtf8(fileName.View()).c_str(), &info) == 0 &&
           info.st_dev == device_ && info.st_ino == inode_;
}

void ListFileOrigin::Save(const Text& fileName, const ListSaveText& text) {
    const bool overTheSource = WouldLoseReplaced(fileName);
    // Every character takes one byte in UTF-8 only where all are ASCII.
    const bool ascii = text.characters == text.utf8.size();
    const ListEncoding encoding = SaveEncoding(fileName, encoding_, ascii);
    if (encoding == ListEncoding::kUtf8) {
        WriteListFile(fileName, text.utf8);
    } else if (encoding == ListEncoding::kUtf8WithMark) {
        std::string marked;
        marked.reserve(kByteOrderMark.size() + text.utf8.size());
        marked.append(kByteOrderMark).append(text.utf8);
        WriteListFile(fileName, marked);
    } else if (text.codePage) {
        WriteListFile(fileName, *text.codePage);
    } else {
        std::string codePage;
        cp1251::AppendFromUtf8(text.utf8, codePage);
        WriteListFile(fileName, codePage);
    }
    encoding_ = encoding;
    RememberListFile(fileName, ascii && encoding != ListEncoding::kUtf8WithMark
                                   ? ListEncoding::kNone
                                   : encoding);
    if (overTheSource) {
        lossy_ = false;
    }
}

namespace {

// What stood under the name that the person last confirmed in the save dialog, as the dialog
// closed: the save that follows writes over that and nothing else.
struct ConfirmedTarget {
    std::string path;
    bool existed = false;
    dev_t device = 0;
    ino_t inode = 0;
};
std::optional<ConfirmedTarget> confirmedTarget;

}  // namespace

void NoteConfirmedListTarget(const Text& fileName) {
    ConfirmedTarget target{cp1251::ToUtf8(fileName.View())};
    struct stat info {};
    if (::stat(target.path.c_str(), &info) == 0) {
        target.existed = true;
        target.device = info.st_dev;
        target.inode = info.st_ino;
    }
    confirmedTarget = std::move(target);
}

void WriteListFile(const Text& fileName, std::string_view text) {
    using posixfile::ReplaceStep;
    auto cannotCreate = [&] { return EFCreateError(Text("Cannot create file ") + fileName); };
    auto writeFailed = [] { return EWriteError("Stream write error"); };

    const std::string path = cp1251::ToUtf8(fileName.View());
    std::optional<ConfirmedTarget> asked = std::exchange(confirmedTarget, std::nullopt);
    if (asked && asked->path != path) {
        asked.reset();
    }
    // A link stays a link: what it leads to takes the text, or is made when missing; but only
    // a link that the kernel's protection of shared folders would follow.
    const posixfile::PathEnd target = posixfile::FollowLinks(path);
    if (!target.folder.IsOpen()) {
        throw cannotCreate();
    }
    const int folder = target.folder.Get();
    const std::string& name = target.name;
    // Looked at without being opened for writing: opening a pipe or a device is itself
    // noticed by whoever holds its other end.
    const posixfile::FileHandle found(
        ::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!found.IsOpen()) {
        if (found.Error() != ENOENT) {
            throw cannotCreate();
        }
        // Made only where the name is still free: one that appears meanwhile is not written.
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
    struct stat info {};
    struct stat folderInfo {};
    if (::fstat(found.Get(), &info) != 0 || ::fstat(folder, &folderInfo) != 0) {
        throw cannotCreate();
    }
    const bool own = info.st_uid == ::geteuid();
    // Refused: a name that appeared, or took another file, after the person was asked; what
    // the kernel's protection of shared sticky folders would refuse; a folder; a read-only
    // file; and anything but a plain file (a pipe, a device) that is not the user's own, as
    // that can only be written in place.
    if ((asked &&
         (!asked->existed || asked->device != info.st_dev || asked->inode != info.st_ino)) ||
        posixfile::RefusedInStickyFolder(info, folderInfo) || S_ISDIR(info.st_mode) ||
        posixfile::IsReadOnly(info.st_mode) || (!S_ISREG(info.st_mode) && !own)) {
        throw cannotCreate();
    }
    // The file looked at, opened for writing (the system decides whether the user may) and
    // held to the end, so no other opener sees the change half done.
    posixfile::FileHandle existing = posixfile::OpenLookedAt(
        found, info, folder, name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (!existing.IsOpen() || posixfile::LockExclusively(existing.Get()) != 0) {
        throw cannotCreate();
    }
    // A new file in the old one's place would part the user's own file from its other hard
    // links, which in the user's own folder only the user could have made; a device or a pipe
    // is no file to replace. Another user's file, and one with other names in a folder that
    // others may write, is never written in place: it is replaced, or not written at all.
    const bool inPlace = posixfile::WritesInPlace(info, folderInfo, posixfile::OtherNames::kKeep);
    if (S_ISREG(info.st_mode) && (info.st_nlink == 1 || !inPlace)) {
        posixfile::ReplaceOptions same;
        same.mode = info.st_mode & 07777;
        same.owner = info.st_uid;
        same.group = info.st_gid;
        // Who may read it stays as it was: its access list and other attributes go along.
        same.attributesOf = existing.Get();
        auto replaced = posixfile::ReplaceWhole(folder, name, text, same);
        // Only root can give a file to another user: the user's own new file takes the old
        // one's place, with its mode and attributes, and its group where the user may give
        // it, as in a folder that the user may write any name can be replaced.
        for (int lesser = 0;
             lesser < 2 && !own && !replaced && replaced.step == ReplaceStep::kPrepare; ++lesser) {
            (lesser == 0 ? same.owner : same.group).reset();
            replaced = posixfile::ReplaceWhole(folder, name, text, same);
        }
        if (replaced) {
            return;
        }
        if (replaced.step == ReplaceStep::kWrite) {
            throw writeFailed();
        }
        if (!inPlace) {
            throw cannotCreate();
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
