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

class FormWidget : public QWidget {
  public:
    FormWidget() {
        setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                       Qt::MSWindowsFixedSizeDialogHint);
    }

  protected:
    // Closing the main window by its frame ends the program; nothing can refuse it.
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        if (Application && TControl::FromWidget(this) == Application->MainForm()) {
            Application->Terminate();
        }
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

void TForm::Close() {
    Widget()->close();
}

void TForm::AfterConstruction() {
    DispatchEvent(OnCreate, this);
}

void TForm::PrepareLayout(int clientWidth, int clientHeight) {
    InstallMenuRouter();
    InstallAccessibility();
    clientWidth_ = clientWidth;
    clientHeight_ = clientHeight;
    Widget()->setFixedSize(Scaled(clientWidth), Scaled(clientHeight));
}
