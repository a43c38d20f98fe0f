// The class library's controls, each over one Qt widget: the control base with its font, place,
// tab order and pop-up menu, labels, buttons, the progress bar and the one-line text box.
// Programs see the class library's properties and events only; the widgets stay inside the
// layer. The multi-line box (Memo.h), the menus (Menus.h) and the choice of an installed face
// for a Windows one (FontSubstitution.h) live apart.
#pragma once

#include <chrono>

#include "Classes.h"

class QWidget;
class TControl;
class TPopupMenu;

using TColor = int;
inline constexpr TColor clWindowText = static_cast<TColor>(0xFF000008);
inline constexpr TColor clGrayText = static_cast<TColor>(0xFF000011);

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

// Runs an event handler. A failure it raises goes to the application's failure report
// (EventFailure.h) and never into Qt, so the message loop carries on.
void DispatchEvent(const TNotifyEvent& handler, TObject* sender);

class TFont {
  public:
    const Text& Name() const { return name_; }
    int Height() const { return height_; }
    bool Bold() const { return bold_; }
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    // Name, negative height in pixels at 96 dpi without internal leading, style.
    void Assign(const Text& name, int height, bool bold);

  private:
    friend class TControl;
    explicit TFont(TControl* control) : control_(control) {}
    TControl* control_;
    Text name_;
    int height_ = 0;
    bool bold_ = false;
    TColor color_ = clWindowText;
};

class TControl : public TComponent {
  public:
    ~TControl() override;

    bool Enabled() const;
    void SetEnabled(bool enabled);
    bool Visible() const;
    void SetVisible(bool visible);
    void SetBounds(int left, int top, int width, int height);
    int Width() const { return width_; }
    int Height() const { return height_; }
    TFont& Font() { return font_; }
    TPopupMenu* PopupMenu() const { return popupMenu_; }
    void SetPopupMenu(TPopupMenu* menu) { popupMenu_ = menu; }
    int TabOrder() const { return tabOrder_; }
    void SetTabOrder(int order) { tabOrder_ = order; }

    TNotifyEvent OnClick;

    // The widget behind the control, for the layer and for tests.
    QWidget* Widget() const { return widget_; }
    static TControl* FromWidget(const QWidget* widget);
    // A form says so, for the parts of the layer that stand below the form (what assistive
    // tools see, which menu a key reaches) and tell a window from a control without it.
    virtual bool IsForm() const { return false; }

  protected:
    TControl(TComponent* owner, QWidget* widget);
    void Click() { DispatchEvent(OnClick, this); }

  private:
    friend class TFont;
    void ApplyFont();
    QWidget* widget_;
    TFont font_{this};
    TPopupMenu* popupMenu_ = nullptr;
    int width_ = 0, height_ = 0;
    int tabOrder_ = -1;
};

class TLabel : public TControl {
  public:
    explicit TLabel(TComponent* owner);
    Text Caption() const;
    void SetCaption(const Text& caption);
    void SetAlignment(TAlignment alignment);
};

// What push buttons and speed buttons share: a caption and a click.
class TButtonControl : public TControl {
  public:
    Text Caption() const;
    void SetCaption(const Text& caption);

  protected:
    TButtonControl(TComponent* owner, bool takesFocus);
};

class TButton : public TButtonControl {
  public:
    explicit TButton(TComponent* owner) : TButtonControl(owner, true) {}
};

// A button drawn on the window that never takes the keyboard focus.
class TSpeedButton : public TButtonControl {
  public:
    explicit TSpeedButton(TComponent* owner) : TButtonControl(owner, false) {}
};

// Set on a bar's widget while it takes a value that assistive tools are not told of: Qt tells
// them of every value, and a screen reader works through each (a thousand for a batch of a
// thousand letters) long after the work has ended; a hundred at once still has it put aside
// what comes next, the report included. Accessibility.h holds the value back.
inline constexpr const char* kUntoldValue = "vclUntoldValue";

class TProgressBar : public TControl {
  public:
    explicit TProgressBar(TComponent* owner);
    int Min() const;
    int Max() const;
    void SetMax(int value);
    int Position() const;
    void SetPosition(int value);

  private:
    // When assistive tools were last told of a move.
    std::chrono::steady_clock::time_point toldAt_{};
};

// Base of the text boxes: the change notification and the read-only state.
class TCustomEdit : public TControl {
  public:
    virtual bool ReadOnly() const = 0;
    virtual void SetReadOnly(bool readOnly) = 0;
    // Length of the whole text in bytes, without building it.
    virtual int GetTextLen() const = 0;

    TNotifyEvent OnChange;

  protected:
    using TControl::TControl;
    void Change() { DispatchEvent(OnChange, this); }
    // The layer's own changes of the text raise no notification by themselves.
    bool quiet_ = false;
};

// The most a one-line box holds, in characters: the system's one-line box holds 32,767 unless
// told otherwise, far past any address or subject, and a line that long is still laid out
// at once. An edit that would go past it is refused whole, with the reason.
inline constexpr int kEditCapacity = 32767;

class TEdit : public TCustomEdit {
  public:
    explicit TEdit(TComponent* owner);
    Text GetText() const;
    // Replaces the text without a change notification.
    void SetTextQuietly(const Text& text);
    int GetTextLen() const override;
    bool ReadOnly() const override;
    void SetReadOnly(bool readOnly) override;

  private:
    void RefuseAsTooLong(bool inDrop);
};
