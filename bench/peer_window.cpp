// The program's main window written directly in Qt Widgets, as a Qt developer would write it:
// the same controls in the same places and sizes, the same captions, faces, icon, frame and
// pop-up menus, shown centred the same way; plain QPlainTextEdit boxes for the multi-line
// ones. The start-up bench measures the program against it.
#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include "startup_probe.h"

namespace {

// The faces the program draws its Windows faces in, at the same pixel heights.
QFont Face(const char* family, int pixels, bool bold) {
    // The size is in pixels rather than points, so it doesn't vary with the screen's logical dpi.
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Puts a control without a parent into the window and hands it back under its own type, so that a
// caller can keep it for tab order or buddies. The parent owns it from here on and deletes it.
// With a null font the control keeps the one it inherits, as the progress bar does.
template <class W>
W* Place(QWidget* parent, W* widget, int left, int top, int width, int height, const QFont* font) {
    if (font) {
        widget->setFont(*font);
    }
    // setParent() comes before setGeometry() because it moves the widget to (0, 0) of its new
    // parent, which would undo a position set earlier.
    widget->setParent(parent);
    widget->setGeometry(left, top, width, height);
    return widget;
}

QLabel* Label(QWidget* parent, const char* text, int left, int top, int width, int height,
              const QFont& font, Qt::Alignment alignment = Qt::AlignLeft) {
    auto* label = new QLabel;
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setFocusPolicy(Qt::NoFocus);
    // With the format fixed, setText() doesn't examine the caption for markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(alignment | Qt::AlignTop);
    label->setText(QString::fromUtf8(text));
    return Place(parent, label, left, top, width, height, &font);
}

QPushButton* Button(QWidget* parent, const char* text, int left, int top, int width, int height,
                    const QFont& font, bool takesFocus) {
    auto* button = new QPushButton(QString::fromUtf8(text));
    button->setAutoDefault(false);
    // A button without focus leaves the caret in the box where the user was typing, and Tab passes
    // it by.
    if (!takesFocus) {
        button->setFocusPolicy(Qt::NoFocus);
    }
    return Place(parent, button, left, top, width, height, &font);
}

QLineEdit* Line(QWidget* parent, const char* text, int left, int top, int width, int height,
                const QFont& font) {
    auto* line = new QLineEdit(QString::fromUtf8(text));
    return Place(parent, line, left, top, width, height, &font);
}

QPlainTextEdit* Box(QWidget* parent, const char* text, int left, int top, int width, int height,
                    const QFont& font, bool horizontal) {
    auto* box = new QPlainTextEdit(QString::fromUtf8(text));
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab moves on along the window's tab order instead of putting a tab character into the text.
    box->setTabChangesFocus(true);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // A right click now emits customContextMenuRequested instead of opening Qt's own edit menu, so
    // a box shows no menu until Menu() has connected that signal.
    box->setContextMenuPolicy(Qt::CustomContextMenu);
    return Place(parent, box, left, top, width, height, &font);
}

// A pop-up menu of the window: its items, each with its key, acting where the widget has the
// focus; the menu opens on a right click.
QMenu* Menu(QWidget* widget, std::initializer_list<std::pair<const char*, QKeySequence>> items) {
    auto* menu = new QMenu(widget);
    for (const auto& [caption, key] : items) {
        auto* action = new QAction(QString::fromUtf8(caption), widget);
        action->setShortcut(key);
        // Both boxes have an action on Ctrl+A. With the default window-wide context the two would
        // be ambiguous and Qt would trigger neither; this ties each to its own box. It also needs
        // the action added to the widget itself, not just to the menu.
        action->setShortcutContext(Qt::WidgetShortcut);
        widget->addAction(action);
        menu->addAction(action);
    }
    QObject::connect(widget, &QWidget::customContextMenuRequested,
                     [widget, menu](const QPoint& at) { menu->popup(widget->mapToGlobal(at)); });
    return menu;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QIcon icon;
    for (const char* name :
         {":/MAINICON/icon16.png", ":/MAINICON/icon32.png", ":/MAINICON/icon48.png",
          ":/MAINICON/icon128.png", ":/MAINICON/icon256.png"}) {
        // With the format named and detection off, the reader goes straight to PNG without trying
        // other formats.
        QImageReader reader(QString::fromLatin1(name), "png");
        reader.setAutoDetectImageFormat(false);
        // A picture that can't be read gives a null pixmap, which QIcon ignores, so a wrong
        // resource name goes unnoticed here.
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    QApplication::setWindowIcon(icon);

    // CustomizeWindowHint drops the default set of title bar buttons, so just the hints listed
    // here apply: a title, a system menu and a close button, with no minimise or maximise.
    QWidget window(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                                Qt::MSWindowsFixedSizeDialogHint);
    window.setWindowTitle(QStringLiteral("Oxa Brevolta v1.0"));
    window.setFixedSize(510, 325);
    window.setFont(Face("DejaVu Sans", 11, false));

    const QFont label = Face("Liberation Mono", 13, true);
    const QFont text = Face("Liberation Mono", 13, false);
    const QFont speed = Face("DejaVu Sans", 9, false);
    const QFont button = Face("DejaVu Sans", 9, true);

    QLabel* tFrom = Label(&window, "OT:", 5, 8, 50, 16, label);
    QLabel* tTo = Label(&window, "KOMУ:", 280, 8, 50, 16, label);
    QLabel* tSubject = Label(&window, "ТЕМА:", 5, 33, 50, 16, label);
    // Each pair of these buttons shares a pixel row: the upper covers rows 80 to 95 and the lower
    // starts at 95. The one created later lies on top, so the order of creation matters.
    Button(&window, "ЗАГРУЗИТЬ ТЕКСТ ИЗ ФАЙЛА", 5, 80, 175, 16, speed, false);
    Button(&window, "СОХРАНИТЬ ТЕКСТ В ФАЙЛ", 5, 95, 175, 16, speed, false);
    Button(&window, "ЗАГРУЗИТЬ АДРЕСА ИЗ ФАЙЛА", 330, 80, 175, 16, speed, false);
    Button(&window, "СОХРАНИТЬ АДРЕСА В ФАЙЛ", 330, 95, 175, 16, speed, false);
    // The three labels of the name overlap: this one ends at row 87 and the next starts at 80, so
    // none may paint a background over its neighbour.
    Label(&window, "Oxa", 230, 72, 51, 16, Face("Liberation Sans", 13, true), Qt::AlignHCenter);
    Label(&window, " BREV", 220, 80, 68, 26, Face("DejaVu Sans", 19, true), Qt::AlignHCenter);
    Label(&window, "OLTA", 209, 100, 91, 16, Face("DejaVu Sans Mono", 13, false), Qt::AlignHCenter);
    QPlainTextEdit* mails = Box(&window, "mail@example.com", 330, 5, 175, 71, text, false);
    QLineEdit* subject = Line(&window, "Привет!", 55, 30, 210, 24, text);
    QPlainTextEdit* message = Box(&window, "Текст сообщения.", 5, 115, 500, 175, text, true);
    QPushButton* start =
        Button(&window, "С О З Д А Т Ь      П И С Ь М А", 5, 295, 225, 24, button, true);
    QPushButton* quit =
        Button(&window, "З А К Р ЬI Т Ь     П Р О Г Р А М М У", 280, 295, 225, 24, button, true);
    QLineEdit* from = Line(&window, "Mail@Example.com", 55, 5, 210, 24, text);
    auto* progress = Place(&window, new QProgressBar, 5, 60, 315, 11, nullptr);
    progress->setTextVisible(false);
    progress->setRange(0, 100);
    progress->setValue(0);

    // Tab order would otherwise follow creation, with mails first and from near the end. Each call
    // starts from the widget that the previous one placed, so the chain must stay in this
    // sequence.
    QWidget::setTabOrder(from, subject);
    QWidget::setTabOrder(subject, mails);
    QWidget::setTabOrder(mails, message);
    QWidget::setTabOrder(message, start);
    QWidget::setTabOrder(start, quit);
    QWidget::setTabOrder(quit, progress);
    // The captions hold no ampersand, so the buddies add no shortcut keys; they tie each label to
    // its field for assistive tools. The message box and the progress bar have no label and get
    // names of their own below.
    tFrom->setBuddy(from);
    tTo->setBuddy(mails);
    tSubject->setBuddy(subject);
    message->setAccessibleName(QString::fromUtf8("Текст сообщения"));
    progress->setAccessibleName(QString::fromUtf8("Создание писем"));

    Menu(message, {{"Выделить всё", QKeySequence(Qt::CTRL | Qt::Key_A)},
                   {"Загрузить из файла", QKeySequence(Qt::CTRL | Qt::Key_L)},
                   {"Сохранить в файл", QKeySequence(Qt::CTRL | Qt::Key_S)}});
    Menu(mails, {{"Выделить всё", QKeySequence(Qt::CTRL | Qt::Key_A)},
                 {"Загрузить из файла", QKeySequence(Qt::ALT | Qt::Key_L)},
                 {"Сохранить в файл", QKeySequence(Qt::ALT | Qt::Key_S)}});
    // The action belongs to the window and has window-wide context, so F1 is caught whichever
    // control has the focus.
    auto* help = new QAction(QString::fromUtf8("Помощь"), &window);
    help->setShortcut(QKeySequence(Qt::Key_F1));
    help->setShortcutContext(Qt::WindowShortcut);
    window.addAction(help);

    if (const QScreen* screen = window.screen()) {
        // The halves must match the fixed size above. On a free area of 1920 by 1080 at the
        // origin, center() is (959, 539), and taking off (255, 162) puts the corner at (704, 377).
        window.move(screen->availableGeometry().center() - QPoint(510 / 2, 325 / 2));
    }
    window.show();
    // Raising and activating follow show(), since a hidden window can't be made active.
    window.raise();
    window.activateWindow();
    ReportWhenShown(&window);
    return 0;
}
