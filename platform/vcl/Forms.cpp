#include "Forms.h"

#include <fcntl.h>
#include <unistd.h>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFont>
#include <QIcon>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QSocketNotifier>
#include <QWidget>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "Busy.h"
#include "Person.h"
#include "QtText.h"
#include "WindowHandle.h"

TApplication* Application = nullptr;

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

// The class library's shortcut value of a key event: virtual key code plus 0x2000 Shift,
// 0x4000 Ctrl, 0x8000 Alt; 0 for a key no menu can hold.
int ShortCutOf(const QKeyEvent& event) {
    const int key = event.key();
    int code = 0;
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) {
        code = key;
    } else if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        code = 0x70 + (key - Qt::Key_F1);
    } else {
        return 0;
    }
    const Qt::KeyboardModifiers mods = event.modifiers();
    if (mods & Qt::ShiftModifier) {
        code |= 0x2000;
    }
    if (mods & Qt::ControlModifier) {
        code |= 0x4000;
    }
    if (mods & Qt::AltModifier) {
        code |= 0x8000;
    }
    return code;
}

// The pop-up menus that a key or a right click in `widget` reaches, innermost first: the
// control's own, then each enclosing control's, out to the form's.
std::vector<TPopupMenu*> MenusAround(QWidget* widget) {
    std::vector<TPopupMenu*> menus;
    for (TControl* control = TControl::FromWidget(widget); control;
         control = TControl::FromWidget(control->Widget()->parentWidget())) {
        if (control->PopupMenu()) {
            menus.push_back(control->PopupMenu());
        }
    }
    return menus;
}

// Routes menu shortcuts and context menus the class library's way for every form: the
// first menu around the focused control that holds the key takes it, and a right click
// opens the nearest menu instead of Qt's built-in ones.
class MenuRouter : public QObject {
  public:
    // One router per application object, which owns it and so deletes it when it goes.
    static void Install() {
        static QPointer<MenuRouter> router;
        if (!router) {
            router = new MenuRouter;
            router->setParent(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(router);
        }
    }

  protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        switch (event->type()) {
            case QEvent::ShortcutOverride:
            case QEvent::KeyPress:
                return RouteKey(target, static_cast<QKeyEvent*>(event));
            case QEvent::ContextMenu:
                return RouteContextMenu(target, static_cast<QContextMenuEvent*>(event));
            default:
                return false;
        }
    }

  private:
    static QWidget* FormWidgetOf(QObject* target) {
        auto* widget = qobject_cast<QWidget*>(target);
        if (!widget || !dynamic_cast<TForm*>(TControl::FromWidget(widget->window()))) {
            return nullptr;
        }
        return widget;
    }

    static TMenuItem* ItemFor(QWidget* widget, int shortCut) {
        for (TPopupMenu* menu : MenusAround(widget)) {
            for (int i = 0; i < menu->Count(); ++i) {
                if (menu->Items(i)->ShortCut() == shortCut) {
                    return menu->Items(i);
                }
            }
        }
        return nullptr;
    }

    bool RouteKey(QObject* target, QKeyEvent* event) {
        QWidget* widget = FormWidgetOf(target);
        // A key is routed once, where it is first delivered: to the focused widget.
        if (!widget || (QApplication::focusWidget() && widget != QApplication::focusWidget())) {
            return false;
        }
        const int shortCut = ShortCutOf(*event);
        TMenuItem* item = shortCut ? ItemFor(widget, shortCut) : nullptr;
        if (!item) {
            return false;
        }
        if (event->type() == QEvent::ShortcutOverride) {
            // Keep the widget's own binding of the key (a memo's Ctrl+A) from running.
            event->accept();
            return true;
        }
        item->Click();
        return true;
    }

    bool RouteContextMenu(QObject* target, QContextMenuEvent* event) {
        QWidget* widget = FormWidgetOf(target);
        if (!widget) {
            return false;
        }
        const std::vector<TPopupMenu*> menus = MenusAround(widget);
        if (!menus.empty()) {
            menus.front()->Popup(event->globalPos().x(), event->globalPos().y());
        }
        return true;
    }
};

TControl* CreateControl(ControlKind kind, TComponent* owner) {
    switch (kind) {
        case ControlKind::Label:
            return new TLabel(owner);
        case ControlKind::SpeedButton:
            return new TSpeedButton(owner);
        case ControlKind::Edit:
            return new TEdit(owner);
        case ControlKind::Memo:
            return new TMemo(owner);
        case ControlKind::Button:
            return new TButton(owner);
        case ControlKind::ProgressBar:
            return new TProgressBar(owner);
    }
    throw EInvalidOperation("Unknown control kind");
}

void SetInitialText(TControl* control, const Text& text) {
    if (auto* label = dynamic_cast<TLabel*>(control)) {
        label->SetCaption(text);
    } else if (auto* button = dynamic_cast<TButtonControl*>(control)) {
        button->SetCaption(text);
    } else if (auto* edit = dynamic_cast<TEdit*>(control)) {
        edit->SetTextQuietly(text);
    } else if (auto* memo = dynamic_cast<TMemo*>(control)) {
        memo->SetTextQuietly(text);
    }
}

// What a screen reader says for a caption drawn for the eye: letter-spaced words closed up,
// Latin look-alikes inside Cyrillic words read as Cyrillic, no closing colon, and capitals in
// sentence case, which speech engines read as words rather than letter by letter.
QString SpokenCaption(QString caption) {
    caption = caption.trimmed();
    while (caption.endsWith(QLatin1Char(':'))) {
        caption.chop(1);
    }
    QStringList words;
    if (caption.contains(QStringLiteral("  "))) {
        // Letter-spaced: a run of spaces parts the words, a single space parts the letters.
        static const QRegularExpression gap(QStringLiteral(" {2,}"));
        for (QString word : caption.split(gap, Qt::SkipEmptyParts)) {
            words << word.remove(QLatin1Char(' '));
        }
    } else {
        words = caption.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    static const QString latin = QStringLiteral("ABCEHKMOPTXYaceopxy");
    static const QString cyrillic = QStringLiteral(u"АВСЕНКМОРТХУасеорху");
    for (QString& word : words) {
        const bool isCyrillic = std::any_of(
            word.begin(), word.end(), [](QChar c) { return c.script() == QChar::Script_Cyrillic; });
        if (!isCyrillic) {
            continue;
        }
        // The soft sign and a Latin I drawn side by side stand for the letter Ы.
        word.replace(QStringLiteral(u"ЬI"), QStringLiteral(u"Ы"));
        for (QChar& c : word) {
            if (const qsizetype at = latin.indexOf(c); at >= 0) {
                c = cyrillic[at];
            }
        }
    }
    QString spoken = words.join(QLatin1Char(' ')).trimmed();
    const bool capitalsOnly =
        std::none_of(spoken.begin(), spoken.end(), [](QChar c) { return c.isLower(); });
    if (capitalsOnly && !spoken.isEmpty()) {
        spoken = spoken.toLower();
        spoken[0] = spoken[0].toUpper();
    }
    return spoken;
}

// Names every button, and every control that a label names or that has a name of its own,
// from the layout, so screen readers announce the window sensibly. A text box's own text is
// its value, never its name.
void NameForScreenReaders(TComponent* form, const FormDesc& layout) {
    auto widget = [form](const char* name) {
        auto* control = dynamic_cast<TControl*>(form->FindComponent(Text(name)));
        if (!control) {
            throw EInvalidOperation(Text("Control ") + name + " not found");
        }
        return control->Widget();
    };
    auto spoken = [](const ControlDesc& desc) {
        return desc.accessibleName.IsEmpty() ? SpokenCaption(ToQString(desc.text))
                                             : ToQString(desc.accessibleName);
    };
    for (const ControlDesc& desc : layout.controls) {
        if (desc.kind == ControlKind::Label && desc.focusControl) {
            auto* label = static_cast<QLabel*>(widget(desc.name));
            // The buddy gives assistive tools the "labelled by" relation as well.
            label->setBuddy(widget(desc.focusControl));
            label->buddy()->setAccessibleName(spoken(desc));
        }
    }
    // After the labels, so a control's own name wins over its label's.
    for (const ControlDesc& desc : layout.controls) {
        const bool isButton =
            desc.kind == ControlKind::Button || desc.kind == ControlKind::SpeedButton;
        const bool namesAControl = desc.kind == ControlKind::Label && desc.focusControl;
        if (isButton || namesAControl || !desc.accessibleName.IsEmpty()) {
            widget(desc.name)->setAccessibleName(spoken(desc));
        }
    }
}

}  // namespace

void DispatchEvent(const TNotifyEvent& handler, TObject* sender) {
    if (!handler) {
        return;
    }
    const BusyScope busy;
    try {
        handler(sender);
    } catch (...) {
        if (Application) {
            Application->HandleException(sender);
        }
    }
}

// ---- TForm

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

void TForm::ReadLayout(const FormDesc& layout, const MethodTable& methods) {
    MenuRouter::Install();
    const std::map<std::string, TNotifyEvent> byName(methods.begin(), methods.end());
    auto method = [&](const char* name) -> TNotifyEvent {
        if (!name) {
            return {};
        }
        const auto found = byName.find(name);
        if (found == byName.end()) {
            throw EInvalidOperation(Text("Method ") + name + " not found");
        }
        return found->second;
    };

    SetCaption(layout.caption);
    clientWidth_ = layout.clientWidth;
    clientHeight_ = layout.clientHeight;
    Widget()->setFixedSize(Scaled(clientWidth_), Scaled(clientHeight_));
    if (layout.font.name) {
        Font().Assign(Text(layout.font.name), layout.font.height, layout.font.bold);
    }

    std::vector<TControl*> tabbable;
    for (const ControlDesc& desc : layout.controls) {
        TControl* control = CreateControl(desc.kind, this);
        control->SetName(Text(desc.name));
        control->Widget()->setParent(Widget());
        control->SetBounds(desc.left, desc.top, desc.width, desc.height);
        if (desc.font.name) {
            control->Font().Assign(Text(desc.font.name), desc.font.height, desc.font.bold);
        } else {
            control->Font().Assign(Font().Name(), Font().Height(), Font().Bold());
        }
        if (auto* label = dynamic_cast<TLabel*>(control)) {
            label->SetAlignment(desc.options & coAlignCenter ? taCenter : taLeftJustify);
        }
        if (auto* memo = dynamic_cast<TMemo*>(control)) {
            const bool v = desc.options & coScrollVertical;
            const bool h = desc.options & coScrollHorizontal;
            memo->SetScrollBars(v && h ? ssBoth : v ? ssVertical : h ? ssHorizontal : ssNone);
            memo->SetWordWrap(desc.options & coWordWrap);
        }
        SetInitialText(control, desc.text);
        control->SetTabOrder(desc.tabOrder);
        if (desc.tabOrder >= 0) {
            tabbable.push_back(control);
        }
        control->Widget()->show();
    }
    std::stable_sort(tabbable.begin(), tabbable.end(),
                     [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
    for (std::size_t i = 1; i < tabbable.size(); ++i) {
        QWidget::setTabOrder(tabbable[i - 1]->Widget(), tabbable[i]->Widget());
    }
    NameForScreenReaders(this, layout);

    for (const char* name : layout.popupMenus) {
        (new TPopupMenu(this))->SetName(Text(name));
    }
    for (const MenuItemDesc& desc : layout.menuItems) {
        auto* menu = dynamic_cast<TPopupMenu*>(FindComponent(Text(desc.menu)));
        if (!menu) {
            throw EInvalidOperation(Text("Menu ") + desc.menu + " not found");
        }
        auto* item = new TMenuItem(this);
        item->SetName(Text(desc.name));
        item->SetCaption(desc.caption);
        item->SetShortCut(desc.shortCut);
        item->SetVisible(desc.visible);
        menu->Add(item);
    }
    for (const ComponentDesc& desc : layout.components) {
        desc.create(this)->SetName(Text(desc.name));
    }

    // Events are bound last, so building the layout raises none of them.
    auto popup = [&](const char* name) -> TPopupMenu* {
        return name ? dynamic_cast<TPopupMenu*>(FindComponent(Text(name))) : nullptr;
    };
    SetPopupMenu(popup(layout.popupMenu));
    for (const ControlDesc& desc : layout.controls) {
        auto* control = static_cast<TControl*>(FindComponent(Text(desc.name)));
        control->SetPopupMenu(popup(desc.popupMenu));
        control->OnClick = method(desc.onClick);
        if (auto* edit = dynamic_cast<TCustomEdit*>(control)) {
            edit->OnChange = method(desc.onChange);
        }
    }
    for (const MenuItemDesc& desc : layout.menuItems) {
        static_cast<TMenuItem*>(FindComponent(Text(desc.name)))->OnClick = method(desc.onClick);
    }
    OnCreate = method(layout.onCreate);
}

// ---- TApplication

namespace {

// A request to end from outside (the session closing, Ctrl+C in a terminal) ends the program
// as Quit does, through the message loop, so the exit code stays 0.
int terminationPipe[2] = {-1, -1};

void OnTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(terminationPipe[1], &byte, 1);
}

void WatchTerminationSignals() {
    if (terminationPipe[0] >= 0 || ::pipe2(terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read,
                                         QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char buffer[16];
        while (::read(terminationPipe[0], buffer, sizeof buffer) > 0) {
        }
        if (Application && Application->Running()) {
            Application->Terminate();
        } else {
            // Still starting (a box of the creation handler is open): the process ends where
            // it stands, as it would on the original platform, and nothing after it runs.
            std::fflush(nullptr);
            std::_Exit(0);
        }
    });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
}

// Qt reads its own options from the arguments; the program takes none, so Qt gets none.
int qtArgc = 1;
char qtProgramName[] = "brevolta";
char* qtArgv[] = {qtProgramName, nullptr};
}  // namespace

// Qt ends the process when it cannot reach a display; the program's exit code stays 0.
void ExitQuietlyOnFatal(QtMsgType type, const QMessageLogContext&, const QString& message) {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    if (type == QtFatalMsg) {
        std::fflush(stderr);
        std::_Exit(0);
    }
}

TApplication::TApplication() : TComponent(nullptr) {
    if (!QApplication::instance()) {
        const QtMessageHandler previous = qInstallMessageHandler(ExitQuietlyOnFatal);
        new QApplication(qtArgc, qtArgv);
        qInstallMessageHandler(previous);
        ownsQt_ = true;
    }
    QApplication::setQuitOnLastWindowClosed(false);
    // Read as PNG, said outright: a reader that guesses the format loads every image plugin
    // of the system first, which start-up feels.
    QIcon icon;
    for (const char* name : {":/MAINICON/icon32.png", ":/MAINICON/icon16.png"}) {
        QImageReader reader(QString::fromLatin1(name), "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    QApplication::setWindowIcon(icon);
    // Lets the desktop match the window to the installed entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("oxa-brevolta"));
    Application = this;
    if (ownsQt_) {
        WatchTerminationSignals();
    }
}

TApplication::~TApplication() {
    DestroyComponents();
    if (Application == this) {
        Application = nullptr;
    }
    if (ownsQt_) {
        delete QApplication::instance();
    }
}

void TApplication::SetTitle(const Text& title) {
    title_ = title;
    // Not the display name: Qt would append it to every window caption.
    QApplication::setApplicationName(ToQString(title));
}

void TApplication::FormCreated(TForm* form) {
    if (!mainForm_) {
        mainForm_ = form;
    }
    form->AfterConstruction();
}

void TApplication::Run() {
    if (terminated_) {
        return;
    }
    if (mainForm_) {
        mainForm_->Show();
    }
    running_ = true;
    QApplication::exec();
    running_ = false;
}

void TApplication::Terminate() {
    terminated_ = true;
    PostQuitMessage(0);
}

void TApplication::ShowException(const Exception& failure) {
    MessageBoxRequest request;
    request.text = failure.Message() + ".";
    request.caption = title_;
    request.flags = MB_OK | MB_ICONERROR;
    request.applicationModal = true;
    ThePerson().ShowMessageBox(request);
}

void TApplication::HandleException(TObject*) {
    try {
        throw;
    } catch (const Exception& failure) {
        ShowException(failure);
    } catch (const std::bad_alloc&) {
        ShowException(EOutOfMemory("Out of memory"));
    } catch (const std::exception& failure) {
        ShowException(Exception(Text(failure.what())));
    } catch (...) {
        ShowException(Exception("Unknown failure"));
    }
}
