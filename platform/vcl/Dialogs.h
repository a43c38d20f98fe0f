// The class library's dialog components.
#pragma once

#include "Classes.h"

// Base of the non-visual dialog components that sit on a form.
class TCommonDialog : public TComponent {
  public:
    explicit TCommonDialog(TComponent* owner) : TComponent(owner) {}

    bool Ctl3D() const { return ctl3D_; }
    void SetCtl3D(bool value) { ctl3D_ = value; }
    int HelpContext() const { return helpContext_; }
    void SetHelpContext(int value) { helpContext_ = value; }
    long Tag() const { return tag_; }
    void SetTag(long value) { tag_ = value; }

  private:
    bool ctl3D_ = true;
    int helpContext_ = 0;
    long tag_ = 0;
};

// Options of the file dialogs; a set holds bit n for the option of ordinal n.
enum TOpenOption {
    ofReadOnly,
    ofOverwritePrompt,
    ofHideReadOnly,
    ofNoChangeDir,
    ofShowHelp,
    ofNoValidate,
    ofAllowMultiSelect,
    ofExtensionDifferent,
    ofPathMustExist,
    ofFileMustExist,
    ofCreatePrompt,
    ofShareAware,
    ofNoReadOnlyReturn,
    ofNoTestFileCreate,
};
constexpr unsigned OptionBit(TOpenOption option) {
    return 1u << option;
}
