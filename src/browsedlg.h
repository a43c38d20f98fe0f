// TBrowseDlg: the folder picker. Execute shows the system's folder browser over the active
// window and, when the user confirms a choice, keeps its display name, path and icon index.
// It reports nothing itself: a failure of the shell or a cancel leaves every result as it
// was, and a choice without a file-system path updates the name and icon but not FullPath.
#pragma once

#include <cstdint>

#include "Dialogs.h"
#include "Text.h"

enum BrowseFlag : std::uint8_t {
    bdBrowseForComputer,
    bdBrowseForPrinter,
    bdDontGoBelowDomain,
    bdReturnFsAncestors,
    bdReturnOnlyFsDirs,
    bdStatusText,
};

// In one byte, as the dialog's options are kept.
using BrowseFlags = TSet<BrowseFlag, std::uint8_t>;
static_assert(sizeof(BrowseFlags) == 1);

enum BrowseRoot : std::uint8_t {
    brRecycleBin,
    brControlPanel,
    brDesktop,
    brDesktopDir,
    brDrives,
    brFonts,
    brNetHood,
    brNetwork,
    brPersonal,
    brPrinters,
    brPrograms,
    brRecent,
    brSendTo,
    brStartMenu,
    brStartUp,
    brTemplates,
};

class TBrowseDlg : public TCommonDialog {
  public:
    explicit TBrowseDlg(TComponent* owner);
    ~TBrowseDlg() override;

    void Execute();

    const Text& InitialDir() const { return initialDir_; }
    void SetInitialDir(const Text& value) { initialDir_ = value; }
    BrowseFlags Options() const { return options_; }
    void SetOptions(BrowseFlags value) { options_ = value; }
    BrowseRoot Root() const { return root_; }
    void SetRoot(BrowseRoot value) { root_ = value; }
    const Text& Title() const { return title_; }
    void SetTitle(const Text& value) { title_ = value; }
    const Text& StatusText() const { return statusText_; }
    void SetStatusText(const Text& value) { statusText_ = value; }

    const Text& FolderName() const { return folderName_; }
    const Text& FullPath() const { return fullPath_; }
    int IconIndex() const { return iconIndex_; }

  private:
    Text initialDir_;
    BrowseFlags options_;
    Text title_;
    Text folderName_;
    Text fullPath_;
    Text statusText_;
    BrowseRoot root_;
    std::int32_t iconIndex_;
};
