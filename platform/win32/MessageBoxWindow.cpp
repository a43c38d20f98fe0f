#include "MessageBoxWindow.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "QtText.h"

namespace {

// The style's picture for the icon bits of the flags; none for flags without one.
bool IconOf(UINT flags, QStyle::StandardPixmap& icon) {
    switch (flags & MB_ICONMASK) {
        case MB_ICONERROR:
            icon = QStyle::SP_MessageBoxCritical;
            return true;
        case MB_ICONQUESTION:
            icon = QStyle::SP_MessageBoxQuestion;
            return true;
        case MB_ICONWARNING:
            icon = QStyle::SP_MessageBoxWarning;
            return true;
        case MB_ICONINFORMATION:
            icon = QStyle::SP_MessageBoxInformation;
            return true;
        default:
            return false;
    }
}

// The icon's meaning in words, for those who cannot see it.
Text SpokenIcon(QStyle::StandardPixmap icon) {
    switch (icon) {
        case QStyle::SP_MessageBoxCritical:
            return "Ошибка"_w;
        case QStyle::SP_MessageBoxQuestion:
            return "Вопрос"_w;
        case QStyle::SP_MessageBoxWarning:
            return "Предупреждение"_w;
        default:
            return "Информация"_w;
    }
}

// Assistive tools see the box as an alert, as they see Qt's own message box: a screen reader
// reads an alert out whole when it appears.
QAccessibleInterface* DescribeBox(const QString&, QObject* object) {
    auto* box = dynamic_cast<MessageBoxWindow*>(object);
    return box ? new QAccessibleWidget(box, QAccessible::AlertMessage) : nullptr;
}

void DescribeBoxesAsAlerts() {
    static bool installed = false;
    if (!installed) {
        QAccessible::installFactory(DescribeBox);
        installed = true;
    }
}

}  // namespace

MessageBoxWindow::MessageBoxWindow(const MessageBoxRequest& request) : QDialog(nullptr) {
    DescribeBoxesAsAlerts();
    // The caption names the alert and its text label says the rest. The alert has no
    // description besides: a screen reader reads an alert's labels and then its description,
    // which would say the text twice.
    setWindowTitle(ToQString(request.caption));
    auto* grid = new QGridLayout(this);
    QStyle* const look = style();
    QStyle::StandardPixmap icon;
    if (IconOf(request.flags, icon)) {
        auto* picture = new QLabel(this);
        const int size = look->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        picture->setPixmap(look->standardIcon(icon, nullptr, this).pixmap(size, size));
        picture->setAccessibleName(ToQString(SpokenIcon(icon)));
        grid->addWidget(picture, 0, 0, Qt::AlignTop);
    }
    text_ = new QLabel(ToQString(request.text), this);
    text_->setTextFormat(Qt::PlainText);
    text_->setTextInteractionFlags(Qt::TextInteractionFlags(
        look->styleHint(QStyle::SH_MessageBox_TextInteractionFlags, nullptr, this)));
    grid->addWidget(text_, 0, 1);
    const bool question = (request.flags & MB_TYPEMASK) == MB_YESNO;
    auto* buttons = new QDialogButtonBox(
        question ? QDialogButtonBox::Yes | QDialogButtonBox::No : QDialogButtonBox::Ok, this);
    buttons->setCenterButtons(look->styleHint(QStyle::SH_MessageBox_CenterButtons, nullptr, this));
    // Enter presses the default button wherever the focus is: OK, or the answer the flags name.
    QPushButton* preferred = !question ? buttons->button(QDialogButtonBox::Ok)
                             : (request.flags & MB_DEFMASK) == MB_DEFBUTTON2
                                 ? buttons->button(QDialogButtonBox::No)
                                 : buttons->button(QDialogButtonBox::Yes);
    preferred->setDefault(true);
    preferred->setFocus();
    connect(buttons, &QDialogButtonBox::clicked, this, [this, buttons](QAbstractButton* button) {
        switch (buttons->standardButton(button)) {
            case QDialogButtonBox::Yes:
                answer_ = IDYES;
                break;
            case QDialogButtonBox::No:
                answer_ = IDNO;
                break;
            default:
                answer_ = IDOK;
                break;
        }
        accept();
    });
    // A question closed without an answer (Escape, the close box) is answered no.
    answer_ = question ? IDNO : IDOK;
    grid->addWidget(buttons, 1, 0, 1, 2);
    grid->setSizeConstraint(QLayout::SetFixedSize);

    // A line wider than the screen can only wrap; every other line stays whole.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen) {
        const int room = screen->availableGeometry().width();
        const int besides = grid->sizeHint().width() - text_->sizeHint().width();
        if (grid->sizeHint().width() > room) {
            text_->setWordWrap(true);
            text_->setFixedWidth(room - besides);
        }
    }
}

void MessageBoxWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The box takes the keyboard as it appears, modal or not, as the system's boxes do: a
    // screen reader reads only the active window, and the person's Enter answers the box.
    activateWindow();
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}
