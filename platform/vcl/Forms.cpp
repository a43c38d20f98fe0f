#include "Forms.h"

#include <QCloseEvent>
#include <QScreen>
#include <QWidget>

#include "Accessibility.h"
#include "Application.h"
#include "MenuRouter.h"
#include "QtText.h"
#include "Scale.h"
#include "WindowHandle.h"

namespace {

// The class library's FindNextControl from no control: the first control of the tab order
// that can take the focus now, or going back the last one.
QWidget* TabOrderEnd(const QWidget* form, bool first) {
    const TControl* owner = TControl::FromWidget(form);
    QWidget* end = nullptr;
    int endOrder = 0;
    for (int i = 0; owner && i < owner->ComponentCount(); ++i) {
        const auto* control = dynamic_cast<const TControl*>(owner->Components(i));
        if (!control || control->TabOrder() < 0) {
            continue;
        }
        QWidget* widget = control->Widget();
        if (widget->parentWidget() != form || !(widget->focusPolicy() & Qt::TabFocus) ||
            !widget->isEnabled() || !widget->isVisible()) {
            continue;
        }
        const int order = control->TabOrder();
        if (!end || (first ? order < endOrder : order > endOrder)) {
            end = widget;
            endOrder = order;
        }
    }
    return end;
}

class FormWidget : public QWidget {
  public:
    FormWidget() {
        // A dialog frame: the title bar with the window menu and the close box, no minimise or
        // maximise box. Qt hands this to the window manager as _MOTIF_WM_HINTS, which the
        // major ones read; the fixed size (min and max alike) keeps it from being resized or
        // maximised where a window manager offers the box anyway.
        setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                       Qt::MSWindowsFixedSizeDialogHint);
    }

  protected:
    // A form shown or activated with no control focused focuses the first control of its tab
    // order, entered as Tab enters it: a one-line box selects its whole text. Qt would pick
    // the first child created, and place the caret only. A form activated again gives the
    // focus back to the control that had it, selection and all.
    bool event(QEvent* event) override {
        const bool handled = QWidget::event(event);
        if (event->type() == QEvent::WindowActivate && !focusWidget()) {
            EnterTabOrder(true);
        }
        return handled;
    }

    // With the focus on the form itself (its focused control was disabled), Tab enters the
    // first control of the tab order and Shift+Tab the last.
    bool focusNextPrevChild(bool next) override {
        if (!focusWidget()) {
            return EnterTabOrder(next);
        }
        return QWidget::focusNextPrevChild(next);
    }

    // Closing the main window by its frame ends the program; nothing can refuse it. (A request
    // that comes while a handler does long work waits for the handler's end: Busy.h.)
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        if (Application && TControl::FromWidget(this) == Application->MainForm()) {
            Application->Terminate();
        }
    }

  private:
    bool EnterTabOrder(bool first) {
        QWidget* control = TabOrderEnd(this, first);
        if (!control) {
            return false;
        }
        control->setFocus(first ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
};

}  // namespace

class TForm::FormHandle : public HWND__ {
  public:
    LRESULT OnMessage(UINT, WPARAM, LPARAM) override { return 0; }
};

TForm::TForm(TComponent* owner)
    : TControl(owner, new FormWidget), handle_(std::make_unique<FormHandle>()) {
    SetWindowHandle(Widget(), handle_.get());
}

TForm::~TForm() {
    DestroyComponents();
}

HWND TForm::Handle() const {
    return handle_.get();
}

Text TForm::Caption() const {
    return FromQString(Widget()->windowTitle());
}

void TForm::SetCaption(const Text& caption) {
    Widget()->setWindowTitle(ToQString(caption));
}

void TForm::Show() {
    QWidget* window = Widget();
    if (const QScreen* screen = window->screen()) {
        const QRect area = screen->availableGeometry();
        window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
    window->show();
    window->raise();
    window->activateWindow();
}

void TForm::AfterConstruction() {
    DispatchEvent(OnCreate, this);
}

void TForm::PrepareLayout(int clientWidth, int clientHeight) {
    InstallMenuRouter();
    InstallAccessibility();
    Widget()->setFixedSize(Scaled(clientWidth), Scaled(clientHeight));
}
