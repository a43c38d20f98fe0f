#include "Forms.h"

#include <fcntl.h>
#include <unistd.h>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFont>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QSocketNotifier>
#include <QTranslator>
#include <QWidget>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "Person.h"
#include "QtApplication.h"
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

// The class library's shortcut value of a key event (ShortCut.h); 0 for a key no menu can hold.
// Qt's codes of letters and digits are their upper-case characters, as virtual key codes are.
TShortCut ShortCutOf(const QKeyEvent& event) {
    const int key = event.key();
    int code = 0;
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) {
        code = key;
    } else if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        code = VK_F1 + (key - Qt::Key_F1);
    } else {
        return 0;
    }
    const Qt::KeyboardModifiers mods = event.modifiers();
    TShiftState shift = 0;
    if (mods & Qt::ShiftModifier) {
        shift |= ssShift;
    }
    if (mods & Qt::ControlModifier) {
        shift |= ssCtrl;
    }
    if (mods & Qt::AltModifier) {
        shift |= ssAlt;
    }
    return ShortCut(code, shift);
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

    static TMenuItem* ItemFor(QWidget* widget, TShortCut shortCut) {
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
        const TShortCut shortCut = ShortCutOf(*event);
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
    auto control = [form](const LayoutMember<TControl>& member) {
        auto* found = dynamic_cast<TControl*>(form->FindComponent(Text(member.name)));
        if (!found) {
            throw EInvalidOperation(Text("Control ") + member.name + " not in the layout");
        }
        return found;
    };
    auto spoken = [](const ControlDesc& desc) {
        return desc.accessibleName.IsEmpty() ? SpokenCaption(ToQString(desc.text))
                                             : ToQString(desc.accessibleName);
    };
    auto namesAControl = [&](const ControlDesc& desc) {
        return desc.focusControl && dynamic_cast<TLabel*>(control(desc.member));
    };
    for (const ControlDesc& desc : layout.controls) {
        if (namesAControl(desc)) {
            auto* label = static_cast<QLabel*>(control(desc.member)->Widget());
            // The buddy gives assistive tools the "labelled by" relation as well.
            label->setBuddy(control(desc.focusControl)->Widget());
            label->buddy()->setAccessibleName(spoken(desc));
        }
    }
    // After the labels, so a control's own name wins over its label's.
    for (const ControlDesc& desc : layout.controls) {
        const bool isButton = dynamic_cast<TButtonControl*>(control(desc.member)) != nullptr;
        if (isButton || namesAControl(desc) || !desc.accessibleName.IsEmpty()) {
            control(desc.member)->Widget()->setAccessibleName(spoken(desc));
        }
    }
}

}  // namespace

void DispatchEvent(const TNotifyEvent& handler, TObject* sender) {
    if (!handler) {
        return;
    }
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

void TForm::ReadLayout(const FormDesc& layout) {
    MenuRouter::Install();
    SetCaption(layout.caption);
    clientWidth_ = layout.clientWidth;
    clientHeight_ = layout.clientHeight;
    Widget()->setFixedSize(Scaled(clientWidth_), Scaled(clientHeight_));
    if (layout.font.name) {
        Font().Assign(Text(layout.font.name), layout.font.height, layout.font.bold);
    }

    std::vector<TControl*> controls;
    std::vector<TControl*> tabbable;
    for (const ControlDesc& desc : layout.controls) {
        TControl* control = desc.member.build(*this);
        controls.push_back(control);
        control->SetName(Text(desc.member.name));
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

    for (const LayoutMember<TPopupMenu>& menu : layout.popupMenus) {
        menu.build(*this)->SetName(Text(menu.name));
    }
    auto popup = [this](const LayoutMember<TPopupMenu>& menu) -> TPopupMenu* {
        if (!menu) {
            return nullptr;
        }
        auto* found = dynamic_cast<TPopupMenu*>(FindComponent(Text(menu.name)));
        if (!found) {
            throw EInvalidOperation(Text("Menu ") + menu.name + " not in the layout");
        }
        return found;
    };
    std::vector<TMenuItem*> items;
    for (const MenuItemDesc& desc : layout.menuItems) {
        TMenuItem* item = desc.member.build(*this);
        items.push_back(item);
        item->SetName(Text(desc.member.name));
        item->SetCaption(desc.caption);
        item->SetShortCut(desc.shortCut);
        item->SetVisible(desc.visible);
        popup(desc.menu)->Add(item);
    }
    for (const ComponentDesc& desc : layout.components) {
        TComponent* component = desc.member.build(*this);
        desc.setUp(component);
        component->SetName(Text(desc.member.name));
    }

    // Events are bound last, so building the layout raises none of them.
    SetPopupMenu(popup(layout.popupMenu));
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const ControlDesc& desc = layout.controls[i];
        controls[i]->SetPopupMenu(popup(desc.popupMenu));
        controls[i]->OnClick = desc.onClick.Bind(*this);
        if (auto* edit = dynamic_cast<TCustomEdit*>(controls[i])) {
            edit->OnChange = desc.onChange.Bind(*this);
        }
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        items[i]->OnClick = layout.menuItems[i].onClick.Bind(*this);
    }
    OnCreate = layout.onCreate.Bind(*this);
}

// ---- TApplication

namespace {

// A request to end from outside (the session closing, Ctrl+C in a terminal) ends the program
// as Quit does, through the message loop, so the exit code stays 0.
int terminationPipe[2] = {-1, -1};

void OnTerminationSignal(int) {
    const char byte = 1;
    // Nothing can be reported from a signal handler, and no failure needs to be: the pipe
    // does not block, so a full pipe (EAGAIN) already holds a wake-up for the loop.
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

// Qt ends the process with exit(1) from inside the message loop when the display goes away
// ("The X11 connection broke"), after saying so on stderr. The program ends with 0 in every
// case, and it has nothing to save on the way out: the one thing it stores, the hive, is
// replaced whole. So an exit while the application object runs ends with 0 at once.
bool qtRunning = false;

void EndWithZeroWhileRunning() {
    if (qtRunning) {
        std::fflush(nullptr);
        std::_Exit(0);
    }
}

class ReportingApplication : public QApplication {
  public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            if (!Application) {
                throw;
            }
            Application->HandleException(nullptr);
            return false;
        }
    }
};

// Qt's own texts (file dialogs, standard buttons, questions) in Russian whatever the locale,
// as the program's own texts are. Without the translation installed they stay English.
QPointer<QTranslator> qtTranslation;

QTranslator* InstallQtTranslation() {
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_ru"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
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

QApplication* NewQtApplication(int& argc, char** argv) {
    return new ReportingApplication(argc, argv);
}

TApplication::TApplication() : TComponent(nullptr) {
    if (!QApplication::instance()) {
        const QtMessageHandler previous = qInstallMessageHandler(ExitQuietlyOnFatal);
        NewQtApplication(qtArgc, qtArgv);
        qInstallMessageHandler(previous);
        ownsQt_ = true;
    }
    QApplication::setQuitOnLastWindowClosed(false);
    QIcon icon;
    icon.addFile(QStringLiteral(":/MAINICON/icon32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/MAINICON/icon16.png"), QSize(16, 16));
    QApplication::setWindowIcon(icon);
    // Lets the desktop match the window to the installed entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("oxa-brevolta"));
    if (!qtTranslation) {
        qtTranslation = InstallQtTranslation();
    }
    Application = this;
    if (ownsQt_) {
        WatchTerminationSignals();
        static const bool hooked = std::atexit(EndWithZeroWhileRunning) == 0;
        qtRunning = hooked;
    }
}

TApplication::~TApplication() {
    DestroyComponents();
    if (Application == this) {
        Application = nullptr;
        delete qtTranslation;
    }
    if (ownsQt_) {
        qtRunning = false;
        delete QApplication::instance();
    }
}

void TApplication::SetTitle(const Text& title) {
    try {
        title_ = title;
        // Not the display name: Qt would append it to every window caption.
        QApplication::setApplicationName(ToQString(title));
    } catch (...) {
        RaiseAsException();
    }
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
    try {
        if (mainForm_) {
            mainForm_->Show();
        }
        running_ = true;
        QApplication::exec();
        running_ = false;
    } catch (...) {
        running_ = false;
        RaiseAsException();
    }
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
        try {
            RaiseAsException();
        } catch (const Exception& failure) {
            ShowException(failure);
        } catch (...) {
            ShowException(Exception("Unknown failure"));
        }
    } catch (...) {
        // The report itself failed, for want of memory most likely. Say so where a terminal
        // shows it, without taking memory, and go on as after a report.
        static constexpr char kUnreported[] = "Oxa Brevolta: a failure could not be reported\n";
        [[maybe_unused]] const ssize_t ignored = ::write(2, kUnreported, sizeof kUnreported - 1);
    }
}

void TApplication::RaiseAsException() {
    try {
        throw;
    } catch (const Exception&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory("Out of memory");
    } catch (const std::exception& failure) {
        throw Exception(Text(failure.what()));
    }
}
