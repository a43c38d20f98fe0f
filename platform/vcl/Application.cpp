#include "Application.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QLibraryInfo>
#include <QPixmap>
#include <QPointer>
#include <QSemaphore>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTranslator>
#include <QWidget>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "ApplicationTesting.h"
#include "DialogKeys.h"
#include "EventFailure.h"
#include "Forms.h"
#include "Heap.h"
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

// Address space the program needs beyond what it holds before it makes the Qt application
// (measured: 11 MB offscreen, 33 MB on an X server, for the display's libraries, fonts, the
// window's pictures and Qt's threads), with room for a desktop's plugins. With less, Qt fails
// deep inside (a font that cannot load ends the process, a thread that cannot start freezes
// it), so the program does not start.
constexpr std::size_t kStartRoom = std::size_t{64} << 20;
// The stack of a thread of the program's own or of Qt's pool: their work is shallow, and a
// capped address space is short of the default 8 MB.
constexpr std::size_t kThreadStack = std::size_t{1} << 20;

bool RoomToStart() {
    void* room =
        ::mmap(nullptr, kStartRoom, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED) {
        return false;
    }
    ::munmap(room, kStartRoom);
    return true;
}

// Says on standard error that the address space is too tight to start, and ends the program
// with 0 where it stands: nothing has been stored, and Qt, if it was made, may be waiting on a
// thread that never started.
[[noreturn]] void EndForWantOfRoom() {
    char line[160];
    rlimit limit{};
    const std::string_view name = RunningProgram().displayName;
    int length;
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        length = std::snprintf(line, sizeof line,
                               "%.*s: not enough memory to start (address space limited to "
                               "%llu MB)\n",
                               static_cast<int>(name.size()), name.data(),
                               static_cast<unsigned long long>(limit.rlim_cur >> 20));
    } else {
        length = std::snprintf(line, sizeof line, "%.*s: not enough memory to start\n",
                               static_cast<int>(name.size()), name.data());
    }
    if (length > 0) {
        [[maybe_unused]] const ssize_t ignored =
            ::write(2, line, std::min<std::size_t>(std::size_t(length), sizeof line - 1));
    }
    std::fflush(nullptr);
    std::_Exit(0);
}

// Qt's raster engine splits a large fill or picture conversion over the global thread pool and
// waits for every part; a part whose thread could not be started would be waited for forever,
// with the window black and deaf. So the pool gets one thread, started here and never let go:
// a pool that has a thread takes every part on it and never starts another. False when even
// that thread could not be started.
bool PrepareQtThreadPool() {
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(1);
    pool->setExpiryTimeout(-1);
    pool->setStackSize(kThreadStack);
    // Shared, so a thread that starts after the wait has given up still finds it.
    const auto started = std::make_shared<QSemaphore>();
    pool->start([started] { started->release(); });
    return started->tryAcquire(1, 5000);
}

bool failThreadStarts = false;

struct Work {
    std::function<void()> run;
};

// Runs the work and says on standard error when it fails: the work belongs to no window.
void RunWork(const std::function<void()>& work) noexcept {
    try {
        work();
    } catch (...) {
        static constexpr char kFailed[] = ": work after the first paint failed\n";
        const std::string_view name = RunningProgram().displayName;
        [[maybe_unused]] ssize_t ignored = ::write(2, name.data(), name.size());
        ignored = ::write(2, kFailed, sizeof kFailed - 1);
    }
}

void* WorkThread(void* argument) {
    const std::unique_ptr<Work> work(static_cast<Work*>(argument));
    RunWork(work->run);
    return nullptr;
}
}  // namespace

namespace application_testing {
void FailThreadStarts(bool fail) {
    failThreadStarts = fail;
}
}  // namespace application_testing

// Tells the application when the main form has first been painted: the step after it begins
// once that paint is done, from the event loop.
class TApplication::PaintWatch : public QObject {
  public:
    PaintWatch(TApplication* application, QWidget* form) : application_(application), form_(form) {
        form_->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == form_ && event->type() == QEvent::Paint) {
            form_->removeEventFilter(this);
            QMetaObject::invokeMethod(
                this, [this] { application_->MainFormPainted(); }, Qt::QueuedConnection);
        }
        return false;
    }

  private:
    TApplication* application_;
    QPointer<QWidget> form_;
};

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
    if (!PrepareQtThreadPool()) {
        EndForWantOfRoom();
    }
    InstallDialogKeys();
    return application;
}

TApplication::TApplication(const ProgramIdentity& identity) : TComponent(nullptr) {
    UseOneHeapForAllThreads();
    SetRunningProgram(identity);
    if (!QApplication::instance()) {
        if (!RoomToStart()) {
            EndForWantOfRoom();
        }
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
    paintWatch_.reset();
    for (auto& work : std::exchange(awaitingPaint_, {})) {
        RunWork(work);
    }
    for (const pthread_t thread : workThreads_) {
        ::pthread_join(thread, nullptr);
    }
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
        paintWatch_ = std::make_unique<PaintWatch>(this, form->Widget());
    }
    creatingMainForm_ = main;
    try {
        form->AfterConstruction();
    } catch (...) {
        creatingMainForm_ = false;
        throw;
    }
    creatingMainForm_ = false;
}

void TApplication::AfterFirstPaint(std::function<void()> work) {
    if (painted_) {
        StartWork(std::move(work));
    } else {
        awaitingPaint_.push_back(std::move(work));
    }
}

void TApplication::MainFormPainted() {
    painted_ = true;
    for (auto& work : std::exchange(awaitingPaint_, {})) {
        StartWork(std::move(work));
    }
}

void TApplication::StartWork(std::function<void()> work) {
    auto owned = std::make_unique<Work>(Work{std::move(work)});
    workThreads_.reserve(workThreads_.size() + 1);
    pthread_attr_t attributes;
    pthread_t thread;
    bool started = false;
    if (!failThreadStarts && ::pthread_attr_init(&attributes) == 0) {
        started = ::pthread_attr_setstacksize(&attributes, kThreadStack) == 0 &&
                  ::pthread_create(&thread, &attributes, WorkThread, owned.get()) == 0;
        ::pthread_attr_destroy(&attributes);
    }
    if (started) {
        owned.release();
        workThreads_.push_back(thread);
    } else {
        // No room for a thread: the work is done now, on this one, rather than not at all.
        RunWork(owned->run);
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
