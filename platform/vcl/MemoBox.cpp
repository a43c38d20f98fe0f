#include "MemoBox.h"

#include <QAccessible>
#include <QDropEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFrame>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "Application.h"
#include "ListFile.h"
#include "QtText.h"

// The component's interface for filling a document that no view shows yet (SCI_CREATELOADER),
// as it lays it out; its own header is not installed. Outside any unnamed namespace: the
// compiler would take a class that only this file can derive from for one without any
// implementation, and turn every call into a failure.
namespace component {
class DocumentLoader {
  public:
    virtual int Release() = 0;
    virtual int AddData(const char* data, std::ptrdiff_t length) = 0;
    virtual void* ConvertToDocument() = 0;

  protected:
    ~DocumentLoader() = default;
};
}  // namespace component

namespace {

using utf8::CharactersIn;

// Pixels between the frame and the text, as Qt's plain text box leaves them.
constexpr int kTextInset = 4;

// The caret stops blinking this long after the last input, as GNOME's desktop stops it, in a
// line of more than kSteadyCaretLine bytes: below that a blink costs well under a millisecond.
constexpr int kBlinkTimeoutMs = 10000;
constexpr long kSteadyCaretLine = 16 << 10;

// The gap of the component's text buffer follows the caret once it has rested this long this
// far away (bytes): a copy of less costs a key well under a millisecond.
constexpr int kGapFollowsMs = 40;
constexpr long kFarFromGap = 1 << 20;

// What a person puts into the box, as the component takes it: every character the code
// page cannot hold made "?", and every line break (CR LF, LF, CR) made CR LF.
QByteArray BoxBytesOf(QString text) {
    MakeRepresentable(text);
    return QByteArray::fromStdString(ToCrLf(text.toStdString()));
}

int ColourOf(const QColor& c) {
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

}  // namespace

void MemoBox::Setup() {
    Send(SCI_SETMODEVENTMASK, kReported);
    Send(SCI_SETIDLESTYLING, SC_IDLESTYLING_NONE);
    // Qt draws every widget into a buffer of its own already.
    Send(SCI_SETBUFFEREDDRAW, 0);
    // A plain text box: no margins, no highlighted caret line, no menu of its own, no
    // rectangular or multiple selections.
    for (int margin = 0; margin < 5; ++margin) {
        Send(SCI_SETMARGINWIDTHN, margin, 0);
    }
    // The text stands as far from the frame as in Qt's plain text box; the band above it is
    // the box's own white.
    Send(SCI_SETMARGINLEFT, 0, kTextInset);
    setViewportMargins(0, kTextInset, 0, 0);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    Send(SCI_SETCARETLINEVISIBLE, 0);
    Send(SCI_USEPOPUP, 0);
    Send(SCI_SETMULTIPLESELECTION, 0);
    Send(SCI_SETMOUSESELECTIONRECTANGULARSWITCH, 0);
    Send(SCI_SETSCROLLWIDTHTRACKING, 1);
    DrawControlsAsTheFontDoes();
    SetKeys();
    QObject::connect(this, &QsciScintillaBase::SCN_MODIFIED,
                     [this](int position, int type, const char* text, int length) {
                         Modified(position, type, text, length);
                     });
    QObject::connect(this, &QsciScintillaBase::SCN_UPDATEUI, [this] {
        AnnounceCaret();
        GapShouldFollow();
    });
    gapFollows_.setSingleShot(true);
    gapFollows_.setInterval(kGapFollowsMs);
    QObject::connect(&gapFollows_, &QTimer::timeout, [this] { MoveGapToCaret(); });
    blinkTimeout_.setSingleShot(true);
    blinkTimeout_.setInterval(kBlinkTimeoutMs);
    QObject::connect(&blinkTimeout_, &QTimer::timeout, [this] { BlinkTimedOut(); });
    // The look follows the widget's font and palette from the first polish on: the
    // component measures its font when it first needs it, and that is the layout's one.
}

void MemoBox::EnsureDocument() {
    if (ownDocument_) {
        return;
    }
    ApplyLook();
    Adopt(NewDocument({}));
}

void MemoBox::Replace(std::string_view whole, std::string_view utf8) {
    std::string converted;
    if (utf8.empty() && !IsAscii(whole)) {
        converted = cp1251::ToUtf8(whole);
        utf8 = converted;
    } else if (utf8.empty()) {
        utf8 = whole;
    }
    if (!ownDocument_) {
        ApplyLook();
    }
    Adopt(NewDocument(utf8));
    characters_ = whole.size();
    Send(SCI_SETSCROLLWIDTH, 1);
    Send(SCI_SETXOFFSET, 0);
}

int MemoBox::CharactersBefore(long position) const {
    Settle();
    const long length = Send(SCI_GETLENGTH);
    if (characters_ == static_cast<std::size_t>(length)) {
        return static_cast<int>(position);
    }
    if (position <= length / 2) {
        return static_cast<int>(CharactersBetween(0, position));
    }
    return static_cast<int>(characters_ - CharactersBetween(position, length));
}

long MemoBox::PositionOf(long characters) const {
    Settle();
    const long length = Send(SCI_GETLENGTH);
    const long count = static_cast<long>(characters_);
    if (characters <= 0 || characters >= count) {
        return characters <= 0 ? 0 : length;
    }
    if (count == length) {
        return characters;
    }
    return characters <= count / 2 ? Send(SCI_POSITIONRELATIVE, 0, characters)
                                   : Send(SCI_POSITIONRELATIVE, length, characters - count);
}

std::size_t MemoBox::CharactersBetween(long start, long end) const {
    // Read on either side of the buffer's gap: a read across it would move the gap there.
    const long gap = std::clamp(Send(SCI_GETGAPPOSITION), start, end);
    const std::string_view before = Range(start, gap), after = Range(gap, end);
    return CharactersIn(before.data(), before.size()) + CharactersIn(after.data(), after.size());
}

void MemoBox::EditRange(long start, long end, const QString& text) {
    EnsureDocument();
    if (ReadOnly()) {
        return;
    }
    QEvent edit(QEvent::None);
    Handle(&edit, [&] {
        const QByteArray bytes = BoxBytesOf(text);
        const std::size_t inserted =
            CharactersIn(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        if (characters_ + inserted > kMemoCapacity &&
            characters_ - CharactersBetween(start, end) + inserted > kMemoCapacity) {
            throw MemoCapacityExceeded();
        }
        Send(SCI_BEGINUNDOACTION);
        Send(SCI_SETTARGETRANGE, start, end);
        SendPointer(SCI_REPLACETARGET, static_cast<std::uintptr_t>(bytes.size()),
                    bytes.constData());
        Send(SCI_ENDUNDOACTION);
        return true;
    });
}

void MemoBox::ApplyLook() {
    const QPalette& p = palette();
    const QFont f = font();
    const double dpi = logicalDpiY() > 0 ? logicalDpiY() : 96.0;
    const double points = f.pixelSize() > 0 ? f.pixelSize() * 72.0 / dpi : f.pointSizeF();
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    const Look look{
        f.family().toUtf8(),
        std::lround(points * double{SC_FONT_SIZE_MULTIPLIER}),
        f.bold(),
        ColourOf(p.color(QPalette::Active, QPalette::Text)),
        ColourOf(p.color(QPalette::Active, QPalette::Base)),
        ColourOf(p.color(group, QPalette::HighlightedText)),
        ColourOf(p.color(group, QPalette::Highlight)),
        // A locked box shows no caret: nothing can be typed there.
        Send(SCI_GETREADONLY) ? CARETSTYLE_INVISIBLE : CARETSTYLE_LINE,
    };
    if (look.family != look_.family || look.size != look_.size || look.bold != look_.bold ||
        look.text != look_.text || look.base != look_.base) {
        SendPointer(SCI_STYLESETFONT, STYLE_DEFAULT, look.family.constData());
        Send(SCI_STYLESETSIZEFRACTIONAL, STYLE_DEFAULT, look.size);
        Send(SCI_STYLESETBOLD, STYLE_DEFAULT, look.bold);
        Send(SCI_STYLESETFORE, STYLE_DEFAULT, look.text);
        Send(SCI_STYLESETBACK, STYLE_DEFAULT, look.base);
        Send(SCI_STYLECLEARALL);
        Send(SCI_SETCARETFORE, look.text);
    }
    if (look.selectedText != look_.selectedText || look.selection != look_.selection) {
        Send(SCI_SETSELFORE, 1, look.selectedText);
        Send(SCI_SETSELBACK, 1, look.selection);
    }
    if (look.caret != look_.caret) {
        Send(SCI_SETCARETSTYLE, look.caret);
    }
    look_ = look;
}

bool MemoBox::event(QEvent* e) {
    if (e->type() == QEvent::Polish) {
        EnsureDocument();
        ApplyLook();
        // The horizontal range grows with the widest line drawn.
        Send(SCI_SETSCROLLWIDTH, 1);
    }
    const bool handled = Handle(e, [&] { return QsciScintillaBase::event(e); });
    if (e->type() == QEvent::Paint) {
        PaintFrame();
    }
    return handled;
}

bool MemoBox::viewportEvent(QEvent* e) {
    return Handle(e, [&] { return QsciScintillaBase::viewportEvent(e); });
}

void MemoBox::keyPressEvent(QKeyEvent* e) {
    QString typed = e->text();
    // A key with Ctrl or Alt runs its command or nothing; it never types its letter.
    const bool command =
        e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool lineBreak = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    const bool changed = !typed.isEmpty() && !command && MakeRepresentable(typed);
    // Text that a key types (not the control character of Backspace, Delete or Escape)
    // must fit, as must the line break of Enter.
    const bool types = !typed.isEmpty() && !command && typed.at(0) >= QLatin1Char(' ') &&
                       typed.at(0) != QChar(0x7F);
    if (!ReadOnly() && (lineBreak || types)) {
        RefusePastCapacity(lineBreak ? 2 : static_cast<std::size_t>(typed.size()));
    }
    if (!typed.isEmpty() && (command || changed)) {
        QKeyEvent replaced(e->type(), e->key(), e->modifiers(), command ? QString() : typed,
                           e->isAutoRepeat(), static_cast<quint16>(e->count()));
        QsciScintillaBase::keyPressEvent(&replaced);
        e->setAccepted(replaced.isAccepted());
        return;
    }
    if (lineBreak) {
        // A line break is an undo step of its own, apart from the typing around it.
        Send(SCI_BEGINUNDOACTION);
        QsciScintillaBase::keyPressEvent(e);
        Send(SCI_ENDUNDOACTION);
        return;
    }
    QsciScintillaBase::keyPressEvent(e);
}

void MemoBox::inputMethodEvent(QInputMethodEvent* e) {
    QString commit = e->commitString();
    const bool changed = MakeRepresentable(commit);
    if (!commit.isEmpty() && !ReadOnly()) {
        RefusePastCapacity(static_cast<std::size_t>(commit.size()));
    }
    if (changed) {
        QInputMethodEvent replaced(e->preeditString(), e->attributes());
        replaced.setCommitString(commit, e->replacementStart(), e->replacementLength());
        QsciScintillaBase::inputMethodEvent(&replaced);
        return;
    }
    QsciScintillaBase::inputMethodEvent(e);
}

void MemoBox::mousePressEvent(QMouseEvent* e) {
    if (e->modifiers() & Qt::ControlModifier) {
        QMouseEvent plain(e->type(), e->position(), e->scenePosition(), e->globalPosition(),
                          e->button(), e->buttons(), e->modifiers() & ~Qt::ControlModifier);
        QsciScintillaBase::mousePressEvent(&plain);
        return;
    }
    QsciScintillaBase::mousePressEvent(e);
}

QByteArray MemoBox::fromMimeData(const QMimeData* source, bool& rectangular) const {
    rectangular = false;
    QByteArray bytes = BoxBytesOf(source->text());
    RefusePastCapacity(CharactersIn(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    // The component takes the text in where a failed allocation would end the program or
    // break its document, so it does so on the reserve, and only once the room it may
    // need is there (its buffer grows as a copy, and the undo step holds the text too).
    // Without that room the paste is refused before anything changes.
    const std::size_t length = static_cast<std::size_t>(Send(SCI_GETLENGTH));
    pasting_.emplace(length + length / 3 + 2 * static_cast<std::size_t>(bytes.size()) +
                     (std::size_t{64} << 10));
    return bytes;
}

bool MemoBox::NamesFiles(const QMimeData* mime) {
    if (!mime || !mime->hasUrls()) {
        return false;
    }
    const QList<QUrl> urls = mime->urls();
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

bool MemoBox::TakeFiles(QDropEvent* e) {
    if (!NamesFiles(e->mimeData())) {
        return false;
    }
    // After the lock the load commands are off, and a drop loads nothing either.
    if (ReadOnly()) {
        e->setDropAction(Qt::IgnoreAction);
        e->ignore();
    } else {
        e->setDropAction(Qt::CopyAction);
        e->accept();
    }
    return true;
}

void MemoBox::dragEnterEvent(QDragEnterEvent* e) {
    if (!TakeFiles(e)) {
        QsciScintillaBase::dragEnterEvent(e);
    }
}

void MemoBox::dragMoveEvent(QDragMoveEvent* e) {
    if (!TakeFiles(e)) {
        QsciScintillaBase::dragMoveEvent(e);
    }
}

void MemoBox::dropEvent(QDropEvent* e) {
    if (TakeFiles(e)) {
        if (e->isAccepted()) {
            // A drag holds the mouse (and the file manager) until it is over: the load, with
            // its notices and refusals, waits for that.
            QTimer::singleShot(0, this,
                               [this, urls = e->mimeData()->urls()] { filesDropped_(urls); });
        }
        return;
    }
    if (e->mimeData()->hasUrls() && e->mimeData()->hasText()) {
        // Web addresses go in as the text that comes with them, as into any text box; the
        // component would take no text from a drop that carries addresses.
        QMimeData text;
        text.setText(e->mimeData()->text());
        QDropEvent plain(e->position(), e->possibleActions(), &text, e->buttons(), e->modifiers(),
                         e->type());
        QsciScintillaBase::dropEvent(&plain);
        e->setDropAction(plain.dropAction());
        e->setAccepted(plain.isAccepted());
        return;
    }
    QsciScintillaBase::dropEvent(e);
}

QMimeData* MemoBox::toMimeData(const QByteArray& text, bool) const {
    auto* mime = new QMimeData;
    // Other programs here end lines with LF alone.
    mime->setText(QString::fromUtf8(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    return mime;
}

void MemoBox::changeEvent(QEvent* e) {
    QsciScintillaBase::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::PaletteChange) {
        ApplyLook();
    }
}

void MemoBox::focusInEvent(QFocusEvent* e) {
    QsciScintillaBase::focusInEvent(e);
    ApplyLook();
    // A save that the box's menu ran reads the text in one piece, which takes the gap to
    // the end.
    GapShouldFollow();
}

void MemoBox::focusOutEvent(QFocusEvent* e) {
    QsciScintillaBase::focusOutEvent(e);
    ApplyLook();
}

void MemoBox::PaintFrame() {
    QPainter painter(this);
    painter.setClipRegion(QRegion(rect()) - QRegion(contentsRect()));
    painter.fillRect(rect(), palette().brush(QPalette::Window));
    painter.setClipping(false);
    QStyleOptionFrame option;
    option.initFrom(this);
    option.lineWidth = frameWidth();
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    if (Send(SCI_GETREADONLY)) {
        option.state |= QStyle::State_ReadOnly;
    }
    style()->drawPrimitive(QStyle::PE_FrameLineEdit, &option, &painter, this);
}

void MemoBox::SetKeys() {
    Send(SCI_CLEARALLCMDKEYS);
    struct Binding {
        int key;
        int modifiers;
        int command;
    };
    constexpr int none = 0, shift = SCMOD_SHIFT, ctrl = SCMOD_CTRL, alt = SCMOD_ALT;
    const Binding bindings[] = {
        {SCK_LEFT, none, SCI_CHARLEFT},
        {SCK_LEFT, shift, SCI_CHARLEFTEXTEND},
        {SCK_LEFT, ctrl, SCI_WORDLEFT},
        {SCK_LEFT, ctrl | shift, SCI_WORDLEFTEXTEND},
        {SCK_RIGHT, none, SCI_CHARRIGHT},
        {SCK_RIGHT, shift, SCI_CHARRIGHTEXTEND},
        {SCK_RIGHT, ctrl, SCI_WORDRIGHT},
        {SCK_RIGHT, ctrl | shift, SCI_WORDRIGHTEXTEND},
        {SCK_UP, none, SCI_LINEUP},
        {SCK_UP, shift, SCI_LINEUPEXTEND},
        {SCK_DOWN, none, SCI_LINEDOWN},
        {SCK_DOWN, shift, SCI_LINEDOWNEXTEND},
        {SCK_HOME, none, SCI_HOME},
        {SCK_HOME, shift, SCI_HOMEEXTEND},
        {SCK_HOME, ctrl, SCI_DOCUMENTSTART},
        {SCK_HOME, ctrl | shift, SCI_DOCUMENTSTARTEXTEND},
        {SCK_END, none, SCI_LINEEND},
        {SCK_END, shift, SCI_LINEENDEXTEND},
        {SCK_END, ctrl, SCI_DOCUMENTEND},
        {SCK_END, ctrl | shift, SCI_DOCUMENTENDEXTEND},
        {SCK_PRIOR, none, SCI_PAGEUP},
        {SCK_PRIOR, shift, SCI_PAGEUPEXTEND},
        {SCK_NEXT, none, SCI_PAGEDOWN},
        {SCK_NEXT, shift, SCI_PAGEDOWNEXTEND},
        {SCK_BACK, none, SCI_DELETEBACK},
        {SCK_BACK, shift, SCI_DELETEBACK},
        {SCK_BACK, ctrl, SCI_DELWORDLEFT},
        {SCK_BACK, alt, SCI_UNDO},
        {SCK_DELETE, none, SCI_CLEAR},
        {SCK_DELETE, ctrl, SCI_DELWORDRIGHT},
        {SCK_DELETE, shift, SCI_CUT},
        {SCK_INSERT, ctrl, SCI_COPY},
        {SCK_INSERT, shift, SCI_PASTE},
        {SCK_RETURN, none, SCI_NEWLINE},
        {SCK_RETURN, shift, SCI_NEWLINE},
        {'Z', ctrl, SCI_UNDO},
        {'Y', ctrl, SCI_REDO},
        {'Z', ctrl | shift, SCI_REDO},
        {'X', ctrl, SCI_CUT},
        {'C', ctrl, SCI_COPY},
        {'V', ctrl, SCI_PASTE},
        {'A', ctrl, SCI_SELECTALL},
    };
    for (const Binding& b : bindings) {
        Send(SCI_ASSIGNCMDKEY, static_cast<std::uintptr_t>(b.key | (b.modifiers << 16)), b.command);
    }
}

void MemoBox::RefusePastCapacity(std::size_t inserted) const {
    if (characters_ + inserted <= kMemoCapacity) {
        return;
    }
    const long start = Send(SCI_GETSELECTIONSTART), end = Send(SCI_GETSELECTIONEND);
    const std::string_view selected = Range(start, end);
    const std::size_t replaced = CharactersIn(selected.data(), selected.size());
    if (characters_ - replaced + inserted > kMemoCapacity) {
        throw MemoCapacityExceeded();
    }
}

void MemoBox::DrawControlsAsTheFontDoes() {
    for (unsigned code = 1; code < 0xA0; code = code == 0x1F ? 0x7F : code + 1) {
        if (code == '\t' || code == '\r' || code == '\n') {
            continue;
        }
        const QByteArray key = QString(QChar(code)).toUtf8();
        Send(SCI_CLEARREPRESENTATION, reinterpret_cast<std::uintptr_t>(key.constData()));
    }
}

// The loader is the component's own object seen through the interface above, which the
// undefined-behaviour checker cannot match with the component's type information.
__attribute__((no_sanitize("vptr"))) void* MemoBox::NewDocument(std::string_view utf8) {
    // Made empty, so the component's own making takes no room that a failure would lose;
    // the text then comes in one piece, which sizes the buffer once.
    auto* loader = reinterpret_cast<component::DocumentLoader*>(
        Send(SCI_CREATELOADER, 0, SC_DOCUMENTOPTION_STYLES_NONE));
    if (!loader) {
        throw std::bad_alloc();
    }
    if (!utf8.empty() &&
        loader->AddData(utf8.data(), static_cast<std::ptrdiff_t>(utf8.size())) != 0) {
        loader->Release();
        throw std::bad_alloc();
    }
    return loader->ConvertToDocument();
}

void MemoBox::Adopt(void* document) {
    const bool readOnly = ReadOnly();
    RunOnReserve([&] {
        replacing_ = true;
        Send(SCI_SETMODEVENTMASK, 0);
        SendPointer(SCI_SETDOCPOINTER, 0, document);
        SendPointer(SCI_RELEASEDOCUMENT, 0, document);
        ownDocument_ = true;
        Send(SCI_SETCODEPAGE, SC_CP_UTF8);
        Send(SCI_SETEOLMODE, SC_EOL_CRLF);
        Send(SCI_SETUNDOCOLLECTION, 1);
        Send(SCI_SETREADONLY, readOnly);
        DrawControlsAsTheFontDoes();
        Send(SCI_SETMODEVENTMASK, kReported);
        replacing_ = false;
    });
}

template <class Base>
bool MemoBox::Handle(QEvent* e, const Base& base) {
    switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::Drop:
            EnsureDocument();
            InputCame();
            break;
        case QEvent::FocusIn:
            InputCame();
            break;
        default:
            break;
    }
    ++depth_;
    bool handled = false;
    try {
        handled = base();
    } catch (const EInvalidOperation& refusal) {
        // A refusal of the capacity, made before anything changed: reported here, as the
        // failure report would, since an exception that leaves through Qt's delivery of
        // a key loses what Qt holds for it.
        --depth_;
        pasting_.reset();
        if (!Application) {
            throw;
        }
        if (e->type() == QEvent::Drop) {
            // The component accepted the drop before it took the text in: refused, it moves
            // nothing, so the source keeps its text. The report waits until the drag is
            // over, as the drag holds the mouse until then.
            auto* drop = static_cast<QDropEvent*>(e);
            drop->setDropAction(Qt::IgnoreAction);
            drop->ignore();
            QTimer::singleShot(0, this, [refusal] { Application->ShowException(refusal); });
            return true;
        }
        Application->ShowException(refusal);
        return true;
    } catch (...) {
        --depth_;
        pasting_.reset();
        // The count heard of a change that may not have been made.
        const std::string_view text = Contents();
        characters_ = CharactersIn(text.data(), text.size());
        inserting_ = {};
        unannounced_.clear();
        throw;
    }
    pasting_.reset();
    if (--depth_ == 0) {
        Settle();
        AnnounceEdits();
        if (pending_) {
            pending_ = false;
            changed_();
        }
    }
    return handled;
}

void MemoBox::Modified(int position, int type, const char*, int length) {
    if (replacing_ || length <= 0) {
        return;
    }
    Settle();
    const bool listened = QAccessible::isActive();
    const int offset = listened ? CharactersBefore(position) : 0;
    if (type & SC_MOD_BEFOREINSERT) {
        inserting_ = {position, length, offset};
    } else {
        const std::string_view gone = Range(position, position + length);
        if (listened) {
            unannounced_.push_back(
                {false, offset,
                 QString::fromUtf8(gone.data(), static_cast<qsizetype>(gone.size()))});
        }
        characters_ -= CharactersIn(gone.data(), gone.size());
    }
    edited_();
    if (depth_ > 0) {
        pending_ = true;
    } else {
        changed_();
    }
}

void MemoBox::Settle() const {
    if (inserting_.position < 0) {
        return;
    }
    const Insertion inserted = inserting_;
    inserting_ = {};
    const long end = inserted.position + inserted.length;
    characters_ += CharactersBetween(inserted.position, end);
    if (QAccessible::isActive()) {
        const std::string_view text = Range(inserted.position, end);
        unannounced_.push_back(
            {true, inserted.offset,
             QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))});
    }
}

void MemoBox::AnnounceEdits() {
    // Told once the edit is over, so a tool that reads the text on hearing finds it done.
    std::vector<Edit> edits;
    edits.swap(unannounced_);
    for (const Edit& edit : edits) {
        if (edit.inserted) {
            QAccessibleTextInsertEvent event(this, edit.offset, edit.text);
            QAccessible::updateAccessibility(&event);
        } else {
            QAccessibleTextRemoveEvent event(this, edit.offset, edit.text);
            QAccessible::updateAccessibility(&event);
        }
    }
}

void MemoBox::AnnounceCaret() {
    if (!QAccessible::isActive()) {
        announcedCaret_ = -1;
        return;
    }
    const int caret = CharactersBefore(Send(SCI_GETCURRENTPOS));
    if (caret != announcedCaret_) {
        announcedCaret_ = caret;
        QAccessibleTextCursorEvent event(this, caret);
        QAccessible::updateAccessibility(&event);
    }
}

long MemoBox::EditPoint() const {
    // Typing over a selection takes it out first, from its start.
    return Send(SCI_GETSELECTIONSTART);
}

void MemoBox::GapShouldFollow() {
    if (ReadOnly() || !hasFocus()) {
        return;
    }
    if (std::abs(EditPoint() - Send(SCI_GETGAPPOSITION)) > kFarFromGap) {
        gapFollows_.start();
    }
}

void MemoBox::MoveGapToCaret() {
    const long point = EditPoint();
    long gap = Send(SCI_GETGAPPOSITION);
    if (ReadOnly() || std::abs(point - gap) <= kFarFromGap) {
        return;
    }
    if (point > gap) {
        // A read takes the gap only back toward the start: the whole text in one piece takes
        // it to the end, and from there a range back to the point.
        SendScintillaPtrResult(SCI_GETCHARACTERPOINTER);
        gap = Send(SCI_GETLENGTH);
    }
    if (point < gap) {
        // A range that spans the gap's place brings the gap to the range's start. Past the end
        // by one where the gap is at the end: the component moves the gap and returns where
        // the range would be, and nothing reads there.
        Send(SCI_GETRANGEPOINTER, static_cast<std::uintptr_t>(point), gap - point + 1);
    }
}

void MemoBox::InputCame() {
    if (blinkPeriod_ > 0) {
        Send(SCI_SETCARETPERIOD, blinkPeriod_);
        blinkPeriod_ = 0;
    }
    blinkTimeout_.start();
}

void MemoBox::BlinkTimedOut() {
    const long line = Send(SCI_LINEFROMPOSITION, Send(SCI_GETCURRENTPOS));
    if (!hasFocus() || Send(SCI_LINELENGTH, line) <= kSteadyCaretLine) {
        return;
    }
    // A period of none shows the caret steadily.
    blinkPeriod_ = static_cast<int>(Send(SCI_GETCARETPERIOD));
    Send(SCI_SETCARETPERIOD, 0);
}
