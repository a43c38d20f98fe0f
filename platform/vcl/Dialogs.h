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
using TOpenOptions = TSet<TOpenOption>;

enum TFileEditStyle { fsEdit, fsComboBox };

// The system's open-file dialog. Execute shows it with the settings below, in the folder of
// the file last confirmed in it, with that name and type selected. Only a confirmed choice
// changes FileName and FilterIndex; a cancel, or a dialog that fails to open, leaves them.
class TOpenDialog : public TCommonDialog {
  public:
    explicit TOpenDialog(TComponent* owner) : TCommonDialog(owner) {}

    // True when the person confirmed a file.
    bool Execute();

    const Text& Title() const { return title_; }
    void SetTitle(const Text& value) { title_ = value; }
    // Pairs of description and patterns, all separated by "|"; patterns of one type by ";".
    const Text& Filter() const { return filter_; }
    void SetFilter(const Text& value) { filter_ = value; }
    // The selected type, counted from 1.
    int FilterIndex() const { return filterIndex_; }
    void SetFilterIndex(int value) { filterIndex_ = value; }
    // Added, after a dot, to a name given without an extension.
    const Text& DefaultExt() const { return defaultExt_; }
    void SetDefaultExt(const Text& value) { defaultExt_ = value; }
    TFileEditStyle FileEditStyle() const { return fileEditStyle_; }
    void SetFileEditStyle(TFileEditStyle value) { fileEditStyle_ = value; }
    TOpenOptions Options() const { return options_; }
    void SetOptions(TOpenOptions value) { options_ = value; }
    // The full name of the file last confirmed; empty before the first.
    const TFileName& FileName() const { return fileName_; }
    void SetFileName(const Text& value) { fileName_ = TFileName(value); }

  protected:
    virtual bool ForSaving() const { return false; }

  private:
    Text title_;
    Text filter_;
    int filterIndex_ = 1;
    Text defaultExt_;
    TFileEditStyle fileEditStyle_ = fsEdit;
    TOpenOptions options_;
    TFileName fileName_;
};

// The system's save-file dialog: the open dialog's settings and memory, asking for a name to
// write to. The name it gives carries what stood under it at the confirmation (TFileName).
class TSaveDialog : public TOpenDialog {
  public:
    explicit TSaveDialog(TComponent* owner) : TOpenDialog(owner) {}

  protected:
    bool ForSaving() const override { return true; }
};
