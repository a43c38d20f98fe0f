#include "Controls.h"

#include <QClipboard>
#include <QDropEvent>
#include <QFont>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QValidator>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <functional>

#include "Busy.h"
#include "EventFailure.h"
#include "FontSubstitution.h"
#include "QtText.h"
#include "Scale.h"

void DispatchEvent(const TNotifyEvent& handler, TObject* sender) {
    if (!handler) {
        return;
    }
    const BusyScope busy;
    try {
        handler(sender);
    } catch (...) {
        HandleEventFailure(sender);
    }
}

namespace {

constexpr const char* kControlProperty = "vclControl";

// Every byte of the code page round-trips, so a box never holds what it cannot write.
class RepresentableValidator : public QValidator {
  public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        MakeRepresentable(input);
        return Acceptable;
    }
};

// A one-line box refuses an edit that would take it past its capacity whole, before anything
// changes, and says why through `refused`; Qt would cut the text short without a word. A paste
// reads the clipboard once and puts in exactly what it read: an owner may answer only one
// request, and a large text would cross twice.
class EditWidget : public QLineEdit {
  public:
    explicit EditWidget(std::function<void(bool inDrop)> refused) : refused_(std::move(refused)) {}

  protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->matches(QKeySequence::Paste) && !isReadOnly()) {
            Paste(QClipboard::Clipboard);
            return;
        }
        qsizetype inserted = 0;
        if (!e->text().isEmpty() && e->text().at(0).isPrint() &&
            !(e->modifiers() & Qt::ControlModifier)) {
            // What a key types; with Ctrl it types nothing, whatever text it carries.
            inserted = e->text().size();
        }
        if (Fits(inserted, selectedText().size(), false)) {
            QLineEdit::keyPressEvent(e);
        }
    }

    void inputMethodEvent(QInputMethodEvent* e) override {
        if (Fits(e->commitString().size(), selectedText().size(), false)) {
            QLineEdit::inputMethodEvent(e);
        }
    }

    // A middle click pastes the selection of the window system where the press put the caret.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::MiddleButton && !isReadOnly() &&
            QGuiApplication::clipboard()->supportsSelection()) {
            deselect();
            Paste(QClipboard::Selection);
            return;
        }
        QLineEdit::mouseReleaseEvent(e);
    }

    // A drop goes in beside the selection; a move within the box adds nothing.
    void dropEvent(QDropEvent* e) override {
        const bool within = e->source() == this && e->dropAction() == Qt::MoveAction;
        if (within || Fits(e->mimeData()->text().size(), 0, true)) {
            QLineEdit::dropEvent(e);
            return;
        }
        // Refused, it moves nothing: the source keeps its text.
        e->setDropAction(Qt::IgnoreAction);
        e->ignore();
    }

  private:
    // Puts the text of the clipboard `mode` in place of the selection, as one undo step, as
    // Qt's own paste does.
    void Paste(QClipboard::Mode mode) {
        const QString text = QGuiApplication::clipboard()->text(mode);
        if ((text.isEmpty() && !hasSelectedText()) ||
            !Fits(text.size(), selectedText().size(), false)) {
            return;
        }
        StartUndoStep();
        insert(text);
        StartUndoStep();
    }

    // Qt's line control starts a new undo step where its caret moves (or it pastes by itself):
    // the caret goes away and back, the selection with it, while the control's signals are
    // held, so no one (a screen reader least) hears of the moves.
    void StartUndoStep() {
        QObject* control = nullptr;
        for (QObject* child : children()) {
            if (child->inherits("QWidgetLineControl")) {
                control = child;
            }
        }
        if (!control || text().isEmpty()) {
            return;
        }
        const QSignalBlocker quiet(control);
        const int caret = cursorPosition();
        const int start = selectionStart();
        const int length = static_cast<int>(selectedText().size());
        setCursorPosition(caret == 0 ? 1 : 0);
        if (length == 0) {
            setCursorPosition(caret);
        } else if (caret == start) {
            setSelection(start + length, -length);
        } else {
            setSelection(start, length);
        }
    }

  private:
    bool Fits(qsizetype inserted, qsizetype replaced, bool inDrop) {
        if (inserted == 0 || isReadOnly() || text().size() - replaced + inserted <= maxLength()) {
            return true;
        }
        refused_(inDrop);
        return false;
    }

    std::function<void(bool inDrop)> refused_;
};

class LabelWidget : public QLabel {
  public:
    std::function<void()> clicked;

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            clicked) {
            clicked();
        }
        QLabel::mouseReleaseEvent(event);
    }
};

}  // namespace

// ---- TFont

void TFont::SetColor(TColor color) {
    color_ = color;
    control_->ApplyFont();
}

void TFont::Assign(const Text& name, int height, bool bold) {
    name_ = name;
    height_ = height;
    bold_ = bold;
    control_->ApplyFont();
}

// ---- TControl

TControl::TControl(TComponent* owner, QWidget* widget) : TComponent(owner), widget_(widget) {
    widget_->setProperty(kControlProperty, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
}

TControl::~TControl() {
    DestroyComponents();
    delete widget_;
}

TControl* TControl::FromWidget(const QWidget* widget) {
    for (; widget; widget = widget->parentWidget()) {
        const QVariant value = widget->property(kControlProperty);
        if (value.isValid()) {
            return reinterpret_cast<TControl*>(value.value<quintptr>());
        }
    }
    return nullptr;
}

bool TControl::Enabled() const {
    return widget_->isEnabled();
}
void TControl::SetEnabled(bool enabled) {
    // Disabling the focused control leaves the focus on the form itself, as the class library
    // does; Qt would move it on to the next control, where one more key could act.
    QWidget* focus = widget_->window()->focusWidget();
    if (!enabled && focus && !widget_->isWindow() &&
        (focus == widget_ || widget_->isAncestorOf(focus))) {
        focus->clearFocus();
    }
    widget_->setEnabled(enabled);
}
bool TControl::Visible() const {
    return !widget_->isHidden();
}
void TControl::SetVisible(bool visible) {
    widget_->setVisible(visible);
}

void TControl::SetBounds(int left, int top, int width, int height) {
    width_ = width;
    height_ = height;
    widget_->setGeometry(Scaled(left), Scaled(top), Scaled(width), Scaled(height));
}

namespace {

double Luminance(const QColor& colour) {
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The system's grey text: the style's disabled text, drawn nearer the ordinary text until
// a reader can make it out (4.5:1 against `ground`). Fusion's #BEBEBE on white is 1.9:1,
// where the original platform's grey text is 5.2:1.
QColor GreyText(const QColor& grey, const QColor& text, const QColor& ground) {
    QColor shown = grey;
    for (int step = 1; step <= 20 && Contrast(shown, ground) < 4.5; ++step) {
        const double t = step / 20.0;
        shown = QColor::fromRgbF(grey.redF() + (text.redF() - grey.redF()) * t,
                                 grey.greenF() + (text.greenF() - grey.greenF()) * t,
                                 grey.blueF() + (text.blueF() - grey.blueF()) * t);
    }
    return shown;
}

}  // namespace

void TControl::ApplyFont() {
    if (!font_.name_.IsEmpty()) {
        const QFont font = FontFor(font_.name_, font_.height_, font_.bold_);
        if (font != widget_->font()) {
            widget_->setFont(font);
        }
    }
    // Grey text goes through the palette, which raises no change notification.
    QPalette palette = widget_->palette();
    const QPalette standard = QGuiApplication::palette();
    for (const QPalette::ColorRole role :
         {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
        const QPalette::ColorRole ground = role == QPalette::Text         ? QPalette::Base
                                           : role == QPalette::ButtonText ? QPalette::Button
                                                                          : QPalette::Window;
        const QColor shown = font_.color_ == clGrayText
                                 ? GreyText(standard.color(QPalette::Disabled, role),
                                            standard.color(QPalette::Active, role),
                                            standard.color(QPalette::Active, ground))
                                 : standard.color(QPalette::Active, role);
        palette.setColor(QPalette::Active, role, shown);
        palette.setColor(QPalette::Inactive, role, shown);
    }
    // A widget given a palette of its own, even an equal one, no longer shares the style's
    // cached drawings with its neighbours: each button would draw its face anew.
    if (palette != widget_->palette()) {
        widget_->setPalette(palette);
    }
}

// ---- TLabel

TLabel::TLabel(TComponent* owner) : TControl(owner, new LabelWidget) {
    auto* label = static_cast<LabelWidget*>(Widget());
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setAutoFillBackground(false);
    label->setFocusPolicy(Qt::NoFocus);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->clicked = [this] { Click(); };
}

Text TLabel::Caption() const {
    return FromQString(static_cast<QLabel*>(Widget())->text());
}
void TLabel::SetCaption(const Text& caption) {
    static_cast<QLabel*>(Widget())->setText(ToQString(caption));
}

void TLabel::SetAlignment(TAlignment alignment) {
    const Qt::Alignment horizontal = alignment == taCenter         ? Qt::AlignHCenter
                                     : alignment == taRightJustify ? Qt::AlignRight
                                                                   : Qt::AlignLeft;
    static_cast<QLabel*>(Widget())->setAlignment(horizontal | Qt::AlignTop);
}

// ---- TButton, TSpeedButton

TButtonControl::TButtonControl(TComponent* owner, bool takesFocus)
    : TControl(owner, new QPushButton) {
    auto* button = static_cast<QPushButton*>(Widget());
    if (!takesFocus) {
        button->setFocusPolicy(Qt::NoFocus);
    }
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, [this] { Click(); });
}

Text TButtonControl::Caption() const {
    return FromQString(static_cast<QPushButton*>(Widget())->text());
}

void TButtonControl::SetCaption(const Text& caption) {
    static_cast<QPushButton*>(Widget())->setText(ToQString(caption));
}

// ---- TProgressBar

namespace {

// The whole percent a bar at `value` shows, as assistive tools speak it.
int PercentOf(const QProgressBar& bar, int value) {
    const qint64 range = qint64(bar.maximum()) - bar.minimum();
    return range <= 0 ? 0 : static_cast<int>((qint64(value) - bar.minimum()) * 100 / range);
}

}  // namespace

TProgressBar::TProgressBar(TComponent* owner) : TControl(owner, new QProgressBar) {
    auto* bar = static_cast<QProgressBar*>(Widget());
    bar->setTextVisible(false);
    bar->setRange(0, 100);
    bar->setValue(0);
}

int TProgressBar::Min() const {
    return static_cast<QProgressBar*>(Widget())->minimum();
}
int TProgressBar::Max() const {
    return static_cast<QProgressBar*>(Widget())->maximum();
}
void TProgressBar::SetMax(int value) {
    static_cast<QProgressBar*>(Widget())->setMaximum(value);
}
int TProgressBar::Position() const {
    return static_cast<QProgressBar*>(Widget())->value();
}
void TProgressBar::SetPosition(int value) {
    // A bar that moves is long work under way, which takes no input and keeps the windows
    // alive; a full bar is its end.
    auto* bar = static_cast<QProgressBar*>(Widget());
    ShowBusyIfLong();
    LetWindowSystemIn(value == bar->maximum());
    // The bar moves at every value, for the eye; assistive tools hear of it only when the
    // percent it shows changes, at most about a hundred times however long the work, and at
    // most a few times a second however short: a screen reader says where a bar stands every
    // few seconds at most. The end is always told.
    constexpr auto kTellEvery = std::chrono::milliseconds(250);
    const auto now = std::chrono::steady_clock::now();
    const bool moved = PercentOf(*bar, value) != PercentOf(*bar, bar->value());
    const bool untold = value != bar->maximum() && (!moved || now - toldAt_ < kTellEvery);
    if (!untold && value != bar->value()) {
        toldAt_ = now;
    }
    bar->setProperty(kUntoldValue, untold);
    bar->setValue(value);
    bar->setProperty(kUntoldValue, false);
}

// ---- TEdit

bool TEdit::ReadOnly() const {
    return static_cast<QLineEdit*>(Widget())->isReadOnly();
}

void TEdit::SetReadOnly(bool readOnly) {
    static_cast<QLineEdit*>(Widget())->setReadOnly(readOnly);
}

TEdit::TEdit(TComponent* owner)
    : TCustomEdit(owner, new EditWidget([this](bool inDrop) { RefuseAsTooLong(inDrop); })) {
    auto* line = static_cast<QLineEdit*>(Widget());
    // Set once the box knows its control: the change tells assistive tools, and the
    // interface they then get is kept for the box's life.
    line->setMaxLength(kEditCapacity);
    line->setValidator(new RepresentableValidator(line));
    line->setFrame(true);
    QObject::connect(line, &QLineEdit::textChanged, [this] {
        if (!quiet_) {
            Change();
        }
    });
}

void TEdit::RefuseAsTooLong(bool inDrop) {
    const auto report = [this] {
        try {
            throw EInvalidOperation("Text exceeds edit capacity");
        } catch (...) {
            HandleEventFailure(this);
        }
    };
    // A drag holds the mouse until it is over: the report waits for that.
    if (inDrop) {
        QTimer::singleShot(0, Widget(), report);
    } else {
        report();
    }
}

Text TEdit::GetText() const {
    return FromQString(static_cast<QLineEdit*>(Widget())->text());
}

void TEdit::SetTextQuietly(const Text& text) {
    quiet_ = true;
    static_cast<QLineEdit*>(Widget())->setText(ToQString(text));
    quiet_ = false;
}

int TEdit::GetTextLen() const {
    return static_cast<int>(static_cast<QLineEdit*>(Widget())->text().size());
}
