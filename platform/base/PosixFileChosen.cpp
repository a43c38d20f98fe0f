// The folder a person chooses for a batch of files: opened once, looked at on that
// descriptor, and kept beside its path until the batch takes it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "PosixFile.h"

namespace posixfile {

namespace {

// The path last chosen, and the folder as it was opened then.
struct {
    std::string path;
    std::shared_ptr<const FileHandle> folder;
} lastChosen;

}  // namespace

ChosenFolder OpenChosenFolder(const std::string& path) {
    ChosenFolder chosen;
    PathEnd end = FollowLinks(path, SharedFolders::kWritable);
    if (!end.folder.IsOpen()) {
        chosen.folder = std::move(end.folder);
        chosen.othersLink = end.refusedLink;
        return chosen;
    }
    // No link is followed here: one put in place since FollowLinks looked fails (ELOOP).
    const char* name = end.name.empty() ? "." : end.name.c_str();
    FileHandle folder(
        ::openat(end.folder.Get(), name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.IsOpen()) {
        chosen.folder = std::move(folder);
        return chosen;
    }
    // Asked of the very folder opened, not of its path, which may lead elsewhere by now.
    if (::faccessat(folder.Get(), "", W_OK | X_OK, AT_EACCESS | AT_EMPTY_PATH) != 0) {
        chosen.folder = FileHandle::Failed(errno);
        return chosen;
    }
    chosen.folder = std::move(folder);
    return chosen;
}

void KeepChosenFolder(const std::string& path, std::shared_ptr<const FileHandle> folder) {
    lastChosen = {path, std::move(folder)};
}

std::optional<FileHandle> ChosenFolderAt(const std::string& path) {
    if (!lastChosen.folder || path != lastChosen.path) {
        return std::nullopt;
    }
    const FileHandle& folder = *lastChosen.folder;
    if (!folder.IsOpen()) {
        return FileHandle::Failed(folder.Error());
    }
    return FileHandle(::fcntl(folder.Get(), F_DUPFD_CLOEXEC, 0));
}

}  // namespace posixfile
