#include "ListFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "PosixFile.h"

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

std::string ReadWholeListFile(const Text& fileName, std::size_t capacity) {
    auto cannotOpen = [&] { return EFOpenError(Text("Cannot open file ") + fileName); };
    auto tooLong = [] { return EInvalidOperation("Text exceeds memo capacity"); };

    const std::string path = cp1251::ToUtf8(fileName.View());
    // Non-blocking, so a pipe planted under the name fails instead of hanging the program.
    posixfile::FileHandle file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    if (!file.IsOpen() || ::fstat(file.Get(), &info) != 0 || S_ISDIR(info.st_mode) ||
        posixfile::LockExclusively(file.Get()) != 0) {
        throw cannotOpen();
    }
    std::string bytes;
    const int read = posixfile::ReadAll(file.Get(), capacity, bytes);
    if (read == EFBIG) {
        throw tooLong();
    }
    if (read != 0) {
        throw EReadError("Stream read error");
    }
    file.Close();

    if (CrLfLength(ListText(bytes)) > capacity) {
        throw tooLong();
    }
    // Each lone break adds one byte, so an equal length means every break is CR LF already.
    if (CrLfLength(bytes) != bytes.size()) {
        bytes = ToCrLf(bytes);
    }
    return bytes;
}

std::string_view ListText(std::string_view whole) {
    return whole.substr(0, whole.find('\0'));
}

std::string ReadListFile(const Text& fileName, std::size_t capacity) {
    std::string whole = ReadWholeListFile(fileName, capacity);
    whole.resize(ListText(whole).size());
    return whole;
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
