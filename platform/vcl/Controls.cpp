#include "Controls.h"

#include <QAction>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>
#include <QValidator>
#include <QVariant>
#include <climits>
#include <cmath>
#include <functional>

#include "ListFile.h"
#include "QtText.h"

namespace {

constexpr const char* kControlProperty = "vclControl";

// A line read from a multi-line box gives at most this many characters.
constexpr qsizetype kLineReadLimit = 4096;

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

class MemoWidget : public QPlainTextEdit {
  protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Shift+Enter would put a line separator inside the block, which no text of the box
        // can express; a memo knows one line break only.
        if (event->matches(QKeySequence::InsertLineSeparator)) {
            QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier,
                            event->text(), event->isAutoRepeat(),
                            static_cast<quint16>(event->count()));
            QPlainTextEdit::keyPressEvent(&plain);
            return;
        }
        QString typed = event->text();
        if (!typed.isEmpty() && MakeRepresentable(typed)) {
            QKeyEvent replaced(event->type(), event->key(), event->modifiers(), typed,
                               event->isAutoRepeat(), static_cast<quint16>(event->count()));
            QPlainTextEdit::keyPressEvent(&replaced);
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
    void insertFromMimeData(const QMimeData* source) override {
        if (!source->hasText()) {
            return;
        }
        QString text = source->text();
        MakeRepresentable(text);
        insertPlainText(text);
    }
    void inputMethodEvent(QInputMethodEvent* event) override {
        QString commit = event->commitString();
        if (MakeRepresentable(commit)) {
            QInputMethodEvent replaced(event->preeditString(), event->attributes());
            replaced.setCommitString(commit, event->replacementStart(), event->replacementLength());
            QPlainTextEdit::inputMethodEvent(&replaced);
            return;
        }
        QPlainTextEdit::inputMethodEvent(event);
    }
};

// The text of a Text for a multi-line box: each of CR LF, LF and CR is one line break.
QString MemoTextOf(std::string_view bytes) {
    QString out(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* data = out.data();
    qsizetype n = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r') {
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') {
                ++i;
            }
            data[n++] = QLatin1Char('\n');
        } else {
            data[n++] = QChar(cp1251::ToUnicode(c));
        }
    }
    out.truncate(n);
    return out;
}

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
    static_cast<QProgressBar*>(Widget())->setValue(value);
}

// ---- TCustomEdit, TEdit

bool TCustomEdit::ReadOnly() const {
    if (auto* line = qobject_cast<QLineEdit*>(Widget())) {
        return line->isReadOnly();
    }
    return static_cast<QPlainTextEdit*>(Widget())->isReadOnly();
}

void TCustomEdit::SetReadOnly(bool readOnly) {
    if (auto* line = qobject_cast<QLineEdit*>(Widget())) {
        line->setReadOnly(readOnly);
    } else {
        static_cast<QPlainTextEdit*>(Widget())->setReadOnly(readOnly);
    }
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

// ---- TMemo

class TMemo::MemoLines : public TStrings {
  public:
    explicit MemoLines(TMemo& memo) : memo_(memo) {}

    QTextDocument* Document() const {
        return static_cast<QPlainTextEdit*>(memo_.Widget())->document();
    }

    int Count() const override {
        const QTextDocument* doc = Document();
        const int blocks = doc->blockCount();
        return doc->lastBlock().length() <= 1 ? blocks - 1 : blocks;
    }

    Text Strings(int index) const override {
        Text out;
        if (index >= 0 && index < Count()) {
            AppendFromQString(out.Bytes(), Document()->findBlockByNumber(index).text(),
                              kLineReadLimit);
        }
        return out;
    }

    Text GetText() const override { return Text(known_ ? whole_ : ReadWholeText()); }

    void SetText(const Text& text) override { memo_.SetWholeText(text); }
    void Clear() override { memo_.Clear(); }

    void Add(const Text& line) override {
        const Text whole = GetText();
        const bool endsWithBreak = whole.IsEmpty() || Document()->lastBlock().length() <= 1;
        memo_.SetWholeText(whole + (endsWithBreak ? "" : "\r\n") + line + "\r\n");
    }

    void LoadFromFile(const Text& fileName) override {
        if (Replace(ReadListFile(fileName))) {
            memo_.Change();
        }
    }

    void SaveToFile(const Text& fileName) const override {
        if (known_) {
            WriteListFile(fileName, whole_);
        } else {
            WriteListFile(fileName, ReadWholeText());
        }
    }

    // Puts `whole` (line breaks already CR LF) into the box without a notification, unless
    // the box holds that text already; true if it did not.
    bool Replace(std::string whole) {
        if (Holds(whole)) {
            return false;
        }
        memo_.quiet_ = true;
        static_cast<QPlainTextEdit*>(memo_.Widget())->setPlainText(MemoTextOf(whole));
        memo_.quiet_ = false;
        whole_ = std::move(whole);
        known_ = true;
        return true;
    }

    // Any change of the document makes the kept text stale.
    void Forget() {
        if (known_) {
            known_ = false;
            whole_ = std::string();
        }
    }

  private:
    bool Holds(std::string_view whole) const {
        if (known_) {
            return whole_ == whole;
        }
        return static_cast<std::size_t>(memo_.GetTextLen()) == whole.size() &&
               ReadWholeText() == whole;
    }

    // The raw text keeps every character as it is (toPlainText would turn non-breaking
    // spaces into spaces) and separates blocks by U+2029, which stands for CR LF.
    std::string ReadWholeText() const {
        const QString raw = Document()->toRawText();
        std::string out;
        out.reserve(static_cast<std::size_t>(memo_.GetTextLen()));
        for (const QChar c : raw) {
            if (c == QChar::ParagraphSeparator) {
                out += "\r\n";
            } else {
                const int byte = cp1251::ByteOf(c.unicode());
                out += static_cast<char>(byte < 0 ? '?' : byte);
            }
        }
        return out;
    }

    TMemo& memo_;
    // The whole text as bytes while the document holds exactly it: set by the layer's own
    // replacements, dropped by the first edit. Saving a loaded list then needs no pass over
    // the document, whose text is slow to gather.
    std::string whole_;
    bool known_ = false;
};

TMemo::TMemo(TComponent* owner)
    : TCustomEdit(owner, new MemoWidget), lines_(std::make_unique<MemoLines>(*this)) {
    auto* edit = static_cast<QPlainTextEdit*>(Widget());
    edit->setTabChangesFocus(true);
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    QObject::connect(edit, &QPlainTextEdit::textChanged, [this] {
        if (!quiet_) {
            Change();
        }
    });
    QObject::connect(edit->document(), &QTextDocument::contentsChange,
                     [this] { static_cast<MemoLines&>(*lines_).Forget(); });
}

TMemo::~TMemo() = default;

int TMemo::GetTextLen() const {
    // Each block separator stands for CR LF, and the document counts one extra at its end.
    const QTextDocument* doc = static_cast<QPlainTextEdit*>(Widget())->document();
    return doc->characterCount() + doc->blockCount() - 2;
}

void TMemo::Clear() {
    SetTextQuietly(Text());
}

void TMemo::SelectAll() {
    static_cast<QPlainTextEdit*>(Widget())->selectAll();
}

void TMemo::SetScrollBars(TScrollStyle style) {
    auto* edit = static_cast<QPlainTextEdit*>(Widget());
    edit->setHorizontalScrollBarPolicy(
        style == ssHorizontal || style == ssBoth ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    edit->setVerticalScrollBarPolicy(
        style == ssVertical || style == ssBoth ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TMemo::SetWordWrap(bool wrap) {
    static_cast<QPlainTextEdit*>(Widget())->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth
                                                                 : QPlainTextEdit::NoWrap);
}

void TMemo::SetWholeText(const Text& text) {
    if (static_cast<MemoLines&>(*lines_).Replace(ToCrLf(text.View()))) {
        Change();
    }
}

void TMemo::SetTextQuietly(const Text& text) {
    static_cast<MemoLines&>(*lines_).Replace(ToCrLf(text.View()));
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
