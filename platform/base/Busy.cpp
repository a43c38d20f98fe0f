#include "Busy.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Work shorter than this passes without a cursor change, which would only flicker.
constexpr auto kNoticeable = std::chrono::milliseconds(330);

// Often enough for a smooth bar and a prompt answer to the window manager, seldom enough that
// the work does not feel it.
constexpr auto kLetInEvery = std::chrono::milliseconds(50);

int depth = 0;
Clock::time_point started;
Clock::time_point letIn;
bool shown = false;

bool IsUserInput(QEvent::Type type) {
    switch (type) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::TabletMove:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::NativeGesture:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::DragLeave:
        case QEvent::Drop:
            return true;
        default:
            return false;
    }
}

// Stands between the window system and the windows while long work lets it in: input goes no
// further, and a window asked to close stays open until the handler has ended.
class WorkGate : public QObject {
  public:
    std::vector<QPointer<QWidget>> closeRequests;

  protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        if (event->type() == QEvent::ShortcutOverride) {
            // Taken as the focused widget's own key, so no shortcut acts on it either.
            event->accept();
            return true;
        }
        // A close request of the window system's, not a window that the layer closes itself.
        if (event->type() == QEvent::Close && event->spontaneous()) {
            auto* window = qobject_cast<QWidget*>(target);
            if (!window || !window->isWindow()) {
                return false;
            }
            event->ignore();
            if (std::find(closeRequests.begin(), closeRequests.end(), window) ==
                closeRequests.end()) {
                closeRequests.emplace_back(window);
            }
            return true;
        }
        return IsUserInput(event->type());
    }
};

WorkGate* gate = nullptr;

// Carries out the close requests kept during the handler that has just ended, in the order
// they came.
void CloseKeptWindows() {
    if (!gate) {
        return;
    }
    const std::vector<QPointer<QWidget>> requests = std::move(gate->closeRequests);
    gate->closeRequests.clear();
    for (const QPointer<QWidget>& window : requests) {
        if (window) {
            window->close();
        }
    }
}

}  // namespace

BusyScope::BusyScope() {
    if (depth++ == 0) {
        started = Clock::now();
        letIn = started;
    }
}

BusyScope::~BusyScope() {
    if (--depth == 0) {
        EndBusy();
        CloseKeptWindows();
    }
}

void ShowBusyNow() {
    if (depth > 0 && !shown && QGuiApplication::instance()) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        shown = true;
    }
}

void ShowBusyIfLong() {
    if (depth > 0 && !shown && Clock::now() - started >= kNoticeable) {
        ShowBusyNow();
    }
}

void EndBusy() {
    if (shown) {
        shown = false;
        QGuiApplication::restoreOverrideCursor();
    }
    started = Clock::now();
}

void LetWindowSystemIn(bool finished) {
    QCoreApplication* application = QCoreApplication::instance();
    if (depth == 0 || !application || (!finished && Clock::now() - letIn < kLetInEvery)) {
        return;
    }
    if (!gate) {
        gate = new WorkGate;
        // The application owns it, and clears the pointer when it goes.
        gate->setParent(application);
        QObject::connect(gate, &QObject::destroyed, [] { gate = nullptr; });
    }
    // Installed last, so it sees every event before the layer's other filters do.
    application->installEventFilter(gate);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    application->removeEventFilter(gate);
    letIn = Clock::now();
}
