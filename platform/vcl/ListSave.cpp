#include "ListSave.h"

#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "PosixFile.h"

namespace {

// A box remembers this many files' encodings.
constexpr std::size_t kKnownFiles = 8;

ListFileStamp StampOf(const struct stat& info) {
    return {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

bool Same(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool Same(const ListFileStamp& a, const ListFileStamp& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           Same(a.modified, b.modified) && Same(a.changed, b.changed);
}

// The encoding of the desktop, for text that came from no file.
ListEncoding DesktopListEncoding() {
    const std::string_view codeset = ::nl_langinfo(CODESET);
    return codeset == "UTF-8" ? ListEncoding::kUtf8 : ListEncoding::kCodePage;
}

}  // namespace

// The encoding that a save writes to `fileName` of a text that came in encoding_ (kNone: from
// no file, or ASCII alone) and, with `asciiText`, holds only ASCII. A new file, or anything but
// a plain file, gets encoding_, or the desktop's encoding.
ListEncoding ListFileOrigin::SaveEncoding(const Text& fileName, bool asciiText) const {
    const ListEncoding own = encoding_ == ListEncoding::kNone ? DesktopListEncoding() : encoding_;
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
    const ListFileStamp stamp = StampOf(info);
    const auto known = std::find_if(known_.begin(), known_.end(),
                                    [&](const KnownFile& file) { return Same(file.stamp, stamp); });
    if (known != known_.end()) {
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
        } else if (ShowsCodePage(head.substr(0, sure))) {
            found = ListEncoding::kCodePage;
        } else if (::lseek(file.Get(), 0, SEEK_SET) == 0 &&
                   posixfile::ReadAll(file.Get(), kMemoCapacity * 4 + 3, bytes) == 0) {
            found = ListEncodingOf(ListText(bytes));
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

void ListFileOrigin::Remember(const ListFileStamp& stamp, ListEncoding encoding) {
    std::erase_if(known_, [&](const KnownFile& file) {
        return file.stamp.device == stamp.device && file.stamp.inode == stamp.inode;
    });
    if (known_.size() == kKnownFiles) {
        known_.erase(known_.begin());
    }
    known_.push_back({stamp, encoding});
}

void ListFileOrigin::Forget() {
    encoding_ = ListEncoding::kNone;
    lossy_ = false;
}

void ListFileOrigin::Took(const ListFileText& file) {
    encoding_ = file.encoding;
    lossy_ = file.replaced > 0;
    device_ = file.stamp.device;
    inode_ = file.stamp.inode;
    if (file.stamp.inode != 0) {
        Remember(file.stamp, file.encoding);
    }
}

bool ListFileOrigin::WouldLoseReplaced(const Text& fileName) const {
    struct stat info {};
    return lossy_ && ::stat(cp1251::ToUtf8(fileName.View()).c_str(), &info) == 0 &&
           info.st_dev == device_ && info.st_ino == inode_;
}

void ListFileOrigin::Save(const Text& fileName, const ListSaveText& text,
                          const ConfirmedListTarget* confirmed) {
    const bool overTheSource = WouldLoseReplaced(fileName);
    // Every character takes one byte in UTF-8 only where all are ASCII.
    const bool ascii = text.characters == text.utf8.size();
    const ListEncoding encoding = SaveEncoding(fileName, ascii);
    if (encoding == ListEncoding::kUtf8) {
        WriteListFile(fileName, text.utf8, confirmed);
    } else if (encoding == ListEncoding::kUtf8WithMark) {
        std::string marked;
        marked.reserve(kByteOrderMark.size() + text.utf8.size());
        marked.append(kByteOrderMark).append(text.utf8);
        WriteListFile(fileName, marked, confirmed);
    } else if (text.codePage) {
        WriteListFile(fileName, *text.codePage, confirmed);
    } else {
        std::string codePage;
        cp1251::AppendFromUtf8(text.utf8, codePage);
        WriteListFile(fileName, codePage, confirmed);
    }
    encoding_ = encoding;
    // What a load would find in the file just saved.
    struct stat info {};
    if (::stat(cp1251::ToUtf8(fileName.View()).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        Remember(StampOf(info),
                 ascii && encoding != ListEncoding::kUtf8WithMark ? ListEncoding::kNone : encoding);
    }
    if (overTheSource) {
        lossy_ = false;
    }
}

ConfirmedListTarget::ConfirmedListTarget(const Text& fileName) {
    struct stat info {};
    if (::stat(cp1251::ToUtf8(fileName.View()).c_str(), &info) == 0) {
        existed_ = true;
        device_ = info.st_dev;
        inode_ = info.st_ino;
    }
}

bool ConfirmedListTarget::Admits(const struct stat& info) const {
    return existed_ && device_ == info.st_dev && inode_ == info.st_ino;
}

void WriteListFile(const Text& fileName, std::string_view text,
                   const ConfirmedListTarget* confirmed) {
    using posixfile::ReplaceStep;
    auto cannotCreate = [&] { return EFCreateError(Text("Cannot create file ") + fileName); };
    auto writeFailed = [] { return EWriteError("Stream write error"); };

    const std::string path = cp1251::ToUtf8(fileName.View());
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
    if ((confirmed && !confirmed->Admits(info)) ||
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
