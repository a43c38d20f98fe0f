#include "Application.h"

#include <fcntl.h>
#include <unistd.h>
#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QLibraryInfo>
#include <QPixmap>
#include <QPointer>
#include <QSocketNotifier>
#include <QTranslator>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "DialogKeys.h"
#include "EventFailure.h"
#include "Forms.h"
#include "HiveStore.h"
#include "Person.h"
#include "QtApplication.h"
#include "QtText.h"
#include "Win32.h"

TApplication* Application = nullptr;

namespace {

// A failure that leaves an event handler goes to the application's report.
void ReportEventFailure(TObject* sender) {
    Application->HandleException(sender);
}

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

// Qt reads its own options from the arguments; the program takes none, so Qt gets none, only
// the program's name, which the window system takes as the class of its windows.
int qtArgc = 1;
std::string qtProgramName;
char* qtArgv[] = {nullptr, nullptr};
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
    auto* application = new ReportingApplication(argc, argv);
    InstallDialogKeys();
    return application;
}

TApplication::TApplication(const ProgramIdentity& identity) : TComponent(nullptr) {
    SetRunningProgram(identity);
    if (!QApplication::instance()) {
        qtProgramName = identity.name;
        qtArgv[0] = qtProgramName.data();
        const QtMessageHandler previous = qInstallMessageHandler(ExitQuietlyOnFatal);
        NewQtApplication(qtArgc, qtArgv);
        qInstallMessageHandler(previous);
        ownsQt_ = true;
    }
    QApplication::setQuitOnLastWindowClosed(false);
    // Read as PNG, said outright: a reader that guesses the format loads every image plugin
    // of the system first, which start-up feels.
    QIcon icon;
    for (std::string_view picture : identity.iconPictures) {
        QImageReader reader(QString::fromUtf8(picture.data(), picture.size()), "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    QApplication::setWindowIcon(icon);
    // Lets the desktop match the window to the installed entry and its icon.
    QGuiApplication::setDesktopFileName(
        QString::fromUtf8(identity.desktopEntry.data(), identity.desktopEntry.size()));
    if (!qtTranslation) {
        qtTranslation = InstallQtTranslation();
    }
    Application = this;
    SetEventFailureHandler(ReportEventFailure);
    if (ownsQt_) {
        WatchTerminationSignals();
        static const bool hooked = std::atexit(EndWithZeroWhileRunning) == 0;
        qtRunning = hooked;
    }
}

TApplication::~TApplication() {
    reghive::SettleDeferredFlushes();
    DestroyComponents();
    if (Application == this) {
        Application = nullptr;
        SetEventFailureHandler(nullptr);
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
    const bool main = !mainForm_;
    if (main) {
        mainForm_ = form;
    }
    {
        // What the main form's creation stores (the launch count) is in the hive before the
        // window shows; its wait for the disk goes on beside the window's first paint.
        const reghive::DeferredFlushes deferred(main);
        form->AfterConstruction();
    }
    if (main && reghive::FlushesOwed()) {
        std::thread(reghive::SettleDeferredFlushes).detach();
    }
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
    EndBusyAndGetPerson().ShowMessageBox(request);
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
        static constexpr char kUnreported[] = ": a failure could not be reported\n";
        const std::string_view name = RunningProgram().displayName;
        [[maybe_unused]] ssize_t ignored = ::write(2, name.data(), name.size());
        ignored = ::write(2, kUnreported, sizeof kUnreported - 1);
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
