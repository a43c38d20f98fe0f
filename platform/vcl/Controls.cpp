#include "Controls.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QValidator>
#include <QVariant>
#include <climits>
#include <cmath>
#include <functional>

#include "Busy.h"
#include "ListFile.h"
#include "QtText.h"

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

double ScreenScale() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInch() / 96.0 : 1.0;
}

int Scaled(int pixels) {
    return static_cast<int>(std::lround(pixels * ScreenScale()));
}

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
    widget_->setEnabled(enabled);
}
bool TControl::Visible() const {
    return !widget_->isHidden();
}
void TControl::SetVisible(bool visible) {
    widget_->setVisible(visible);
}

void TControl::SetBounds(int left, int top, int width, int height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    widget_->setGeometry(Scaled(left), Scaled(top), Scaled(width), Scaled(height));
}

namespace {

// The Windows faces are absent here; each is drawn in the nearest installed face. A raster
// face exists in one size only, and the original platform draws any request for it at that
// size: Fixedsys has a 15-pixel cell, which a scalable face matches at 13 pixels.
struct FaceSubstitute {
    const char* face;
    const char* family;
    int rasterHeight;  // 0 for a scalable face
};
constexpr FaceSubstitute kSubstitutes[] = {
    {"MS Sans Serif", "DejaVu Sans", 0},   {"Small Fonts", "DejaVu Sans", 0},
    {"Courier New", "Liberation Mono", 0}, {"Arial", "Liberation Sans", 0},
    {"Arial Black", "DejaVu Sans", 0},     {"Fixedsys", "DejaVu Sans Mono", 13},
};

QFont FontFor(const Text& face, int height, bool bold) {
    QString family = ToQString(face);
    int pixels = std::abs(height);
    for (const FaceSubstitute& s : kSubstitutes) {
        if (face == Text(s.face)) {
            family = QString::fromLatin1(s.family);
            pixels = s.rasterHeight ? s.rasterHeight : pixels;
        }
    }
    QFont font(family);
    font.setPixelSize(std::max(1, Scaled(pixels)));
    font.setBold(bold);
    // Every face here holds all of Windows-1251, so no fallback faces need looking up; that
    // lookup is most of the cost of a first start.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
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
        const QColor shown = font_.color_ == clGrayText ? standard.color(QPalette::Disabled, role)
                                                        : standard.color(QPalette::Active, role);
        palette.setColor(QPalette::Active, role, shown);
        palette.setColor(QPalette::Inactive, role, shown);
    }
    widget_->setPalette(palette);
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

TProgressBar::TProgressBar(TComponent* owner) : TControl(owner, new QProgressBar) {
    auto* bar = static_cast<QProgressBar*>(Widget());
    bar->setTextVisible(false);
    bar->setRange(0, 100);
    bar->setValue(0);
}

int TProgressBar::Min() const {
    return static_cast<QProgressBar*>(Widget())->minimum();
}
void TProgressBar::SetMin(int value) {
    static_cast<QProgressBar*>(Widget())->setMinimum(value);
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
    // A bar that moves is long work under way.
    ShowBusyIfLong();
    static_cast<QProgressBar*>(Widget())->setValue(value);
}

// ---- TEdit

bool TEdit::ReadOnly() const {
    return static_cast<QLineEdit*>(Widget())->isReadOnly();
}

void TEdit::SetReadOnly(bool readOnly) {
    static_cast<QLineEdit*>(Widget())->setReadOnly(readOnly);
}

TEdit::TEdit(TComponent* owner) : TCustomEdit(owner, new QLineEdit) {
    auto* line = static_cast<QLineEdit*>(Widget());
    line->setMaxLength(INT_MAX);
    line->setValidator(new RepresentableValidator(line));
    line->setFrame(true);
    QObject::connect(line, &QLineEdit::textChanged, [this] {
        if (!quiet_) {
            Change();
        }
    });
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

// ---- Menus

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner), action_(new QAction) {
    QObject::connect(action_, &QAction::triggered, [this] { Click(); });
}

TMenuItem::~TMenuItem() {
    if (menu_) {
        auto& items = menu_->items_;
        items.erase(std::remove(items.begin(), items.end(), this), items.end());
    }
    delete action_;
}

void TMenuItem::SetCaption(const Text& caption) {
    caption_ = caption;
    SetShortCut(shortCut_);
}

void TMenuItem::SetShortCut(int shortCut) {
    shortCut_ = shortCut;
    // The key text is part of the shown caption; the layer routes the key itself.
    QString shown = ToQString(caption_);
    if (shortCut_ != 0) {
        shown += QLatin1Char('\t') + ToQString(ShortCutToText(shortCut_));
    }
    action_->setText(shown);
}

bool TMenuItem::Enabled() const {
    return enabled_;
}

void TMenuItem::SetEnabled(bool enabled) {
    enabled_ = enabled;
    action_->setEnabled(enabled);
}

bool TMenuItem::Visible() const {
    return visible_;
}

void TMenuItem::SetVisible(bool visible) {
    visible_ = visible;
    action_->setVisible(visible);
}

void TMenuItem::Click() {
    if (Enabled()) {
        DispatchEvent(OnClick, this);
    }
}

TPopupMenu::TPopupMenu(TComponent* owner) : TComponent(owner), menu_(new QMenu) {}

TPopupMenu::~TPopupMenu() {
    DestroyComponents();
    for (TMenuItem* item : items_) {
        item->menu_ = nullptr;
    }
    delete menu_;
}

void TPopupMenu::Add(TMenuItem* item) {
    item->menu_ = this;
    items_.push_back(item);
    menu_->addAction(item->Action());
}

void TPopupMenu::Popup(int x, int y) {
    for (const TMenuItem* item : items_) {
        if (item->Visible()) {
            menu_->popup(QPoint(x, y));
            return;
        }
    }
}

Text ShortCutToText(int shortCut) {
    Text out;
    if (shortCut & 0x2000) {
        out += "Shift+";
    }
    if (shortCut & 0x4000) {
        out += "Ctrl+";
    }
    if (shortCut & 0x8000) {
        out += "Alt+";
    }
    const int key = shortCut & 0xFF;
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) {
        out += Text(std::string(1, static_cast<char>(key)));
    } else if (key >= 0x70 && key <= 0x87) {
        out += "F" + IntToStr(key - 0x70 + 1);
    }
    return out;
}
