// The Windows shell's folder calls, over this platform's file system. An item id list names
// one place in the shell's tree; here every place the program can reach is a folder of the
// file system, or (from the folder browser) an item outside it that has no path.
#pragma once

#include <memory>
#include <string>

#include "PosixFile.h"
#include "Text.h"
#include "Win32.h"

// Opaque to callers: only the shell reads it. Lists come from the shell's task allocator
// and go back through its Free.
struct ITEMIDLIST {
    std::string path;  // system (UTF-8) path; empty for an item outside the file system
    bool fileSystem = false;
    Text displayName;  // as the folder browser showed a chosen item; empty for a special folder
    // A chosen folder, opened once when the person chose it (or that open's error).
    std::shared_ptr<const posixfile::FileHandle> folder;
};
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;

// The shell's task allocator. One shared object; each SHGetMalloc hands out a reference
// that Release gives back.
class IMalloc {
  public:
    // Releases an id list that the shell handed out; null is ignored.
    void Free(void* block);
    unsigned long Release();
};

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005L);

HRESULT SHGetMalloc(IMalloc** allocator);

inline constexpr int CSIDL_DESKTOP = 0;
inline constexpr int CSIDL_PROGRAMS = 2;
inline constexpr int CSIDL_CONTROLS = 3;
inline constexpr int CSIDL_PRINTERS = 4;
inline constexpr int CSIDL_PERSONAL = 5;
inline constexpr int CSIDL_STARTUP = 7;
inline constexpr int CSIDL_RECENT = 8;
inline constexpr int CSIDL_SENDTO = 9;
inline constexpr int CSIDL_BITBUCKET = 10;
inline constexpr int CSIDL_STARTMENU = 11;
inline constexpr int CSIDL_DESKTOPDIRECTORY = 16;
inline constexpr int CSIDL_DRIVES = 17;
inline constexpr int CSIDL_NETWORK = 18;
inline constexpr int CSIDL_NETHOOD = 19;
inline constexpr int CSIDL_FONTS = 20;
inline constexpr int CSIDL_TEMPLATES = 21;

// The desktop is the top of the file system tree ("/"). Documents, the desktop folder,
// templates, fonts, start-up and programs are their XDG folders and fail when that folder
// does not exist; every other special folder has no counterpart here and fails.
HRESULT SHGetSpecialFolderLocation(HWND owner, int folder, LPITEMIDLIST* list);

inline constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
inline constexpr UINT BIF_DONTGOBELOWDOMAIN = 0x0002;
inline constexpr UINT BIF_STATUSTEXT = 0x0004;
inline constexpr UINT BIF_RETURNFSANCESTORS = 0x0008;
inline constexpr UINT BIF_BROWSEFORCOMPUTER = 0x1000;
inline constexpr UINT BIF_BROWSEFORPRINTER = 0x2000;

inline constexpr UINT BFFM_INITIALIZED = 1;
inline constexpr UINT BFFM_SETSTATUSTEXTA = WM_USER + 100;
inline constexpr UINT BFFM_SETSELECTIONA = WM_USER + 102;

using BFFCALLBACK = int (*)(HWND window, UINT message, LPARAM param, LPARAM data);

struct BROWSEINFOA {
    HWND hwndOwner;
    LPCITEMIDLIST pidlRoot;  // null: the desktop
    char* pszDisplayName;    // MAX_PATH bytes for the chosen item's display name
    const char* lpszTitle;   // null: no instruction text
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LPARAM lParam;
    int iImage;
};

// Runs the folder browser until the person closes it. Returns the chosen item's id list, or
// null on cancel; on a choice writes its display name (cut to fit MAX_PATH) and icon index.
LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA* info);

// Writes the item's path in Windows-1251 into `path` (MAX_PATH bytes). Fails, leaving an
// empty text, for an item outside the file system and for a path that does not fit the
// buffer with its terminating zero or holds a character Windows-1251 cannot represent.
BOOL SHGetPathFromIDListA(LPCITEMIDLIST list, char* path);
