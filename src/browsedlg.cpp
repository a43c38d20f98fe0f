#include "browsedlg.h"

#include <array>
#include <utility>

#include "Heap.h"
#include "ShellApi.h"
#include "Win32.h"

namespace {

// The shell flag of each BrowseFlag, by ordinal.
constexpr std::array<UINT, 6> kShellFlags = {
    BIF_BROWSEFORCOMPUTER, BIF_BROWSEFORPRINTER, BIF_DONTGOBELOWDOMAIN,
    BIF_RETURNFSANCESTORS, BIF_RETURNONLYFSDIRS, BIF_STATUSTEXT,
};

// The special folder of each BrowseRoot, by ordinal.
constexpr std::array<int, 16> kSpecialFolders = {
    CSIDL_BITBUCKET, CSIDL_CONTROLS,  CSIDL_DESKTOP,  CSIDL_DESKTOPDIRECTORY,
    CSIDL_DRIVES,    CSIDL_FONTS,     CSIDL_NETHOOD,  CSIDL_NETWORK,
    CSIDL_PERSONAL,  CSIDL_PRINTERS,  CSIDL_PROGRAMS, CSIDL_RECENT,
    CSIDL_SENDTO,    CSIDL_STARTMENU, CSIDL_STARTUP,  CSIDL_TEMPLATES,
};

UINT ShellFlagsOf(BrowseFlags options) {
    UINT flags = 0;
    for (std::size_t ordinal = 0; ordinal < kShellFlags.size(); ++ordinal) {
        if (options.Contains(static_cast<BrowseFlag>(ordinal))) {
            flags |= kShellFlags[ordinal];
        }
    }
    return flags;
}

// Something Execute has taken: given back at the step that says so, or when a failure
// leaves Execute early, so that nothing is kept on any path.
template <class GiveBackFn>
class Taken {
  public:
    explicit Taken(GiveBackFn giveBack) : giveBack_(std::move(giveBack)) {}
    Taken(const Taken&) = delete;
    Taken& operator=(const Taken&) = delete;
    ~Taken() { GiveBack(); }

    void GiveBack() {
        if (held_) {
            held_ = false;
            giveBack_();
        }
    }

  private:
    GiveBackFn giveBack_;
    bool held_ = true;
};

// Fills the dialog's status line and preselects InitialDir once the dialog exists. Both
// messages go out every time; an empty property is sent as an empty text, never as null.
int BrowseCallback(HWND window, UINT message, LPARAM, LPARAM data) {
    if (message == BFFM_INITIALIZED) {
        const auto* dialog = reinterpret_cast<const TBrowseDlg*>(data);
        SendMessageA(window, BFFM_SETSTATUSTEXTA, 0,
                     reinterpret_cast<LPARAM>(dialog->StatusText().c_str()));
        SendMessageA(window, BFFM_SETSELECTIONA, 1,
                     reinterpret_cast<LPARAM>(dialog->InitialDir().c_str()));
    }
    return 0;
}

}  // namespace

TBrowseDlg::TBrowseDlg(TComponent* owner)
    : TCommonDialog(owner),
      initialDir_(),
      options_(),
      title_("Select a directory..."),
      folderName_(),
      fullPath_(),
      statusText_(),
      root_(brDesktop),
      iconIndex_(0) {}

TBrowseDlg::~TBrowseDlg() = default;

void TBrowseDlg::Execute() {
    char* nameBuffer = static_cast<char*>(GetMem(MAX_PATH));
    // Read as a text after the dialog: never leave it unterminated, whatever the shell wrote.
    nameBuffer[0] = '\0';
    Taken buffer([nameBuffer] { FreeMem(nameBuffer); });

    IMalloc* allocator = nullptr;
    if (SHGetMalloc(&allocator) != 0) {
        buffer.GiveBack();
        return;
    }
    Taken allocatorRef([allocator] { allocator->Release(); });

    const int folder = kSpecialFolders.at(root_);
    LPITEMIDLIST rootList = nullptr;
    if (SHGetSpecialFolderLocation(GetActiveWindow(), folder, &rootList) != 0) {
        buffer.GiveBack();
        allocatorRef.GiveBack();
        return;
    }
    Taken rootRef([allocator, rootList] { allocator->Free(rootList); });

    BROWSEINFOA info{};
    info.hwndOwner = GetActiveWindow();
    info.pidlRoot = rootList;
    info.pszDisplayName = nameBuffer;
    info.lpszTitle = title_.IsEmpty() ? nullptr : title_.c_str();
    info.ulFlags = ShellFlagsOf(options_);
    info.lpfn = BrowseCallback;
    info.lParam = reinterpret_cast<LPARAM>(this);

    LPITEMIDLIST chosenList = SHBrowseForFolderA(&info);
    if (!chosenList) {
        buffer.GiveBack();
        rootRef.GiveBack();
        allocatorRef.GiveBack();
        return;
    }
    Taken chosenRef([allocator, chosenList] { allocator->Free(chosenList); });

    iconIndex_ = info.iImage;
    folderName_ = Text(nameBuffer);
    if (SHGetPathFromIDListA(chosenList, nameBuffer)) {
        fullPath_ = Text(nameBuffer);
    }

    buffer.GiveBack();
    rootRef.GiveBack();
    chosenRef.GiveBack();
    allocatorRef.GiveBack();
}
