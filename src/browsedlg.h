// TBrowseDlg: the folder picker. Execute shows the system's folder browser over the active
// window and, when the user confirms a choice, keeps its display name, path and icon index.
// It reports nothing itself: a failure of the shell or a cancel leaves every result as it
// was, and a choice without a file-system path updates the name and icon but not FullPath.
#pragma once

#include <cstdint>
#include <initializer_list>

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

// A set of BrowseFlag in one byte: bit n stands for the flag of ordinal n.
class BrowseFlags {
  public:
    constexpr BrowseFlags() = default;
    constexpr BrowseFlags(std::initializer_list<BrowseFlag> flags) {
        for (BrowseFlag flag : flags) {
            bits_ |= Bit(flag);
        }
    }

    constexpr bool Contains(BrowseFlag flag) const { return (bits_ & Bit(flag)) != 0; }
    constexpr BrowseFlags& Include(BrowseFlag flag) {
        bits_ |= Bit(flag);
        return *this;
    }
    constexpr BrowseFlags& Exclude(BrowseFlag flag) {
        bits_ &= static_cast<std::uint8_t>(~Bit(flag));
        return *this;
    }
    constexpr bool Empty() const { return bits_ == 0; }
    friend constexpr bool operator==(BrowseFlags, BrowseFlags) = default;

  private:
    static constexpr std::uint8_t Bit(BrowseFlag flag) {
        return static_cast<std::uint8_t>(1u << flag);
    }
    std::uint8_t bits_ = 0;
};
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
