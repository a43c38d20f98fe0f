// The folder a person chooses for a batch of files: opened once, looked at on that
// descriptor, and kept beside its path until the batch takes it.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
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

// Whether the file system of the open `folder` is one of the kernel's windows on itself, where
// no file can be made whatever its permission bits say (root's access check passes there).
int KernelFileSystemError(int folder) {
    struct statfs info {};
    if (::fstatfs(folder, &info) != 0) {
        return errno;
    }
    switch (static_cast<unsigned long>(info.f_type)) {
        case PROC_SUPER_MAGIC:
        case SYSFS_MAGIC:
        case DEBUGFS_MAGIC:
        case TRACEFS_MAGIC:
        case SECURITYFS_MAGIC:
        case CGROUP_SUPER_MAGIC:
        case CGROUP2_SUPER_MAGIC:
        case BPF_FS_MAGIC:
        case PSTOREFS_MAGIC:
        case DEVPTS_SUPER_MAGIC:
        case BINFMTFS_MAGIC:
        case 0x62656570:  // configfs
        case 0x65735543:  // fusectl
            return kNoFilesOnFileSystem;
        default:
            return 0;
    }
}

}  // namespace

ChosenFolder OpenChosenFolder(const std::string& path) {
    ChosenFolder chosen;
    PathEnd end = FollowLinks(path, SharedFolders::kWritable);
    if (!end.folder.IsOpen()) {
        chosen.folder = std::move(end.folder);
        chosen.othersLink = end.refusedLink;
        chosen.link = std::move(end.link);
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
    if (const int error = KernelFileSystemError(folder.Get()); error != 0) {
        chosen.folder = FileHandle::Failed(error);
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
