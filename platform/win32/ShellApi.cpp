/*
 * Hands folders of this file system to the program as id lists and turns those lists back into
 * Windows-1251 paths. A list comes from a special folder or the folder browser, is entered in
 * liveLists, and is the caller's until it goes back through IMalloc::Free. While the browser is
 * open, messages from the program's callback arrive in FolderBrowserWindow::OnMessage, which
 * updates the window's texts. A folder opened at the choice travels in the list and is passed on
 * when its path is asked for.
 */
#include "ShellApi.h"

#include <QFile>
#include <QStandardPaths>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <unordered_set>

#include "Person.h"
#include "ShellTesting.h"

namespace {

// The lists made by NewIdList that Free has not taken back; Free checks against it and LiveIdLists
// counts it.
std::unordered_set<const ITEMIDLIST*> liveLists;
int allocatorReferences = 0;
IMalloc taskAllocator;

LPITEMIDLIST NewIdList(std::string path, bool fileSystem, Text displayName) {
    auto* list = new ITEMIDLIST{std::move(path), fileSystem, std::move(displayName), nullptr};
    liveLists.insert(list);
    return list;
}

// The shell never hands out a folder path with a trailing delimiter, except the root itself.
std::string WithoutTrailingDelimiter(std::string path) {
    // The size test keeps the root: "/a//" becomes "/a", and "//" becomes "/".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::string StandardFolder(QStandardPaths::StandardLocation location) {
    return QFile::encodeName(QStandardPaths::writableLocation(location)).toStdString();
}

// The system path behind a special folder, or nothing when this platform has none.
std::optional<std::string> SpecialFolderPath(int folder) {
    std::string path;
    switch (folder) {
        case CSIDL_DESKTOP:
            return std::string("/");
        case CSIDL_PERSONAL:
            path = StandardFolder(QStandardPaths::DocumentsLocation);
            break;
        case CSIDL_DESKTOPDIRECTORY:
            path = StandardFolder(QStandardPaths::DesktopLocation);
            break;
        case CSIDL_TEMPLATES:
            path = StandardFolder(QStandardPaths::TemplatesLocation);
            break;
        case CSIDL_FONTS:
            path = StandardFolder(QStandardPaths::FontsLocation);
            break;
        case CSIDL_PROGRAMS:
            path = StandardFolder(QStandardPaths::ApplicationsLocation);
            break;
        case CSIDL_STARTUP: {
            // XDG autostart has no location of its own in Qt.
            const std::string config = StandardFolder(QStandardPaths::GenericConfigLocation);
            // Without this test an empty config location would give "/autostart", a folder at the
            // root.
            if (!config.empty()) {
                path = config + "/autostart";
            }
            break;
        }
        default:
            return std::nullopt;
    }
    // A tree rooted at a folder that is not there would show nothing to choose from.
    std::error_code error;
    // With an error_code, a folder that cannot be examined counts as not there instead of
    // throwing.
    if (path.empty() || !std::filesystem::is_directory(path, error)) {
        return std::nullopt;
    }
    return WithoutTrailingDelimiter(path);
}

}  // namespace

void IMalloc::Free(void* block) {
    if (!block) {
        return;
    }
    auto* list = static_cast<ITEMIDLIST*>(block);
    // Anything else would be a double free or a foreign block: stop before the heap suffers.
    if (liveLists.erase(list) != 1) {
        std::abort();
    }
    delete list;
}

unsigned long IMalloc::Release() {
    // A Release without a matching SHGetMalloc aborts. Reaching zero frees nothing, since the
    // allocator is a static object.
    if (allocatorReferences <= 0) {
        std::abort();
    }
    return static_cast<unsigned long>(--allocatorReferences);
}

HRESULT SHGetMalloc(IMalloc** allocator) {
    if (!allocator) {
        return E_FAIL;
    }
    *allocator = nullptr;
    if (shell_testing::TheHooks().failGetMalloc) {
        return E_FAIL;
    }
    // Counted only on success, so a failed call owes no Release.
    ++allocatorReferences;
    *allocator = &taskAllocator;
    return S_OK;
}

HRESULT SHGetSpecialFolderLocation(HWND, int folder, LPITEMIDLIST* list) {
    shell_testing::Hooks& hooks = shell_testing::TheHooks();
    // Recorded before the checks, so requests that fail are listed too.
    hooks.specialFolderRequests.push_back(folder);
    if (!list) {
        return E_FAIL;
    }
    *list = nullptr;
    if (hooks.failSpecialFolderLocation) {
        return E_FAIL;
    }
    std::optional<std::string> path = SpecialFolderPath(folder);
    if (!path) {
        return E_FAIL;
    }
    *list = NewIdList(*path, true, Text());
    return S_OK;
}

LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA* info) {
    if (!info) {
        return nullptr;
    }
    FolderBrowseRequest request;
    request.owner = info->hwndOwner;
    request.hasTitle = info->lpszTitle != nullptr;
    request.title = Text(info->lpszTitle);
    request.flags = info->ulFlags;
    // A root list outside the file system counts as no root: the tree starts at "/".
    request.rootPath =
        info->pidlRoot && info->pidlRoot->fileSystem ? info->pidlRoot->path : std::string("/");

    FolderBrowserWindow window;
    // The callback gets the window's address as its handle, so what it sends through SendMessageA
    // reaches OnMessage. Neither the window nor what info points to is copied, so both must last
    // until BrowseForFolder returns.
    window.onInitialized = [&window, info] {
        if (info->lpfn) {
            info->lpfn(&window, BFFM_INITIALIZED, 0, info->lParam);
        }
    };
    FolderBrowseAnswer answer = EndBusyAndGetPerson().BrowseForFolder(request, window);
    if (!answer.confirmed) {
        return nullptr;
    }

    if (info->pszDisplayName) {
        const std::string& name = answer.displayName.Bytes();
        // One byte is kept for the zero: a 300-byte name is cut to 259 bytes and ended at index
        // 259.
        const std::size_t length = std::min<std::size_t>(name.size(), MAX_PATH - 1);
        std::memcpy(info->pszDisplayName, name.data(), length);
        info->pszDisplayName[length] = '\0';
    }
    info->iImage = answer.iconIndex;
    // Must be read before the path is moved out below.
    const bool fileSystem = !answer.path.empty();
    // Opens the folder here only when the person's side did not; an item without a path has
    // nothing to open.
    if (fileSystem && !answer.folder) {
        answer.folder = std::make_shared<const posixfile::FileHandle>(
            posixfile::OpenChosenFolder(answer.path).folder);
    }
    LPITEMIDLIST chosen =
        NewIdList(WithoutTrailingDelimiter(std::move(answer.path)), fileSystem, answer.displayName);
    chosen->folder = std::move(answer.folder);
    return chosen;
}

BOOL SHGetPathFromIDListA(LPCITEMIDLIST list, char* path) {
    if (!path) {
        return 0;
    }
    path[0] = '\0';
    if (!list || !list->fileSystem) {
        return 0;
    }
    std::string bytes;
    // The length is counted after conversion, where a Cyrillic letter takes one byte instead of
    // two. 259 bytes and the zero just fill the buffer; 260 bytes are refused.
    if (!cp1251::FromUtf8(list->path, bytes) || bytes.size() + 1 > MAX_PATH) {
        return 0;
    }
    std::memcpy(path, bytes.c_str(), bytes.size() + 1);
    // The program is given the path; the folder opened at the choice goes beside it.
    if (list->folder) {
        posixfile::KeepChosenFolder(list->path, list->folder);
    }
    return 1;
}

LRESULT FolderBrowserWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != BFFM_SETSTATUSTEXTA && message != BFFM_SETSELECTIONA) {
        return 0;
    }
    Sent record{message, wParam, lParam == 0, Text()};
    if (message == BFFM_SETSELECTIONA && wParam == 0) {
        // A selection by id list rather than by path.
        const auto* list = reinterpret_cast<LPCITEMIDLIST>(lParam);
        std::string bytes;
        // A list without a path, or with one that Windows-1251 cannot hold, leaves the text empty,
        // and the selection becomes empty with it.
        if (list && list->fileSystem && cp1251::FromUtf8(list->path, bytes)) {
            record.text = Text(std::move(bytes));
        }
    } else if (lParam != 0) {
        record.text = Text(reinterpret_cast<const char*>(lParam));
    }
    if (message == BFFM_SETSTATUSTEXTA) {
        statusText = record.text;
    } else {
        selection = record.text;
    }
    sent.push_back(record);
    // Comes last, so the handler finds the new text and the record in place.
    if (onChanged) {
        onChanged();
    }
    return 0;
}

namespace shell_testing {

int LiveIdLists() {
    return static_cast<int>(liveLists.size());
}

int LiveAllocatorReferences() {
    return allocatorReferences;
}

Hooks& TheHooks() {
    static Hooks hooks;
    return hooks;
}

}  // namespace shell_testing
