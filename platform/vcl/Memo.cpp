#include "Memo.h"

#include <Qsci/qsciscintillabase.h>
#include <sys/stat.h>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFrame>
#include <algorithm>
#include <cmath>
#include <new>
#include <optional>

#include "Application.h"
#include "Busy.h"
#include "Heap.h"
#include "ListFile.h"
#include "Person.h"
#include "QtText.h"

// The box is QScintilla in UTF-8 mode. Its 8-bit mode would hold the code page's bytes as
// they are, but the Qt port draws 8-bit text as Latin-1, so Cyrillic could not be shown.
// Line breaks are kept as CR LF in the component, so its text is the class library's text
// with each code-page character written in UTF-8; the count of characters that
// GetTextLen gives is kept up to date from the component's own modification reports.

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

// A line read from a multi-line box gives at most this many characters.
constexpr std::size_t kLineReadLimit = 4096;
// A save from this size on shows the busy cursor from its start: the file is flushed to
// the disk, whose speed is not known.
constexpr std::size_t kLongSave = std::size_t{16} << 20;

// The component lays out a line whole, every character measured, when it first draws it; as
// measured here that costs about 0.4 us a byte, far more than putting the line in.
constexpr double kLayoutNsPerByte = 400;
// Lines the box shows at most, and so lays out when it first draws them.
constexpr int kLinesShown = 100;

// Bytes of the lines at the top of `whole`, which the first drawing lays out.
std::size_t FirstLinesBytes(std::string_view whole) {
    std::size_t end = 0;
    for (int line = 0; line < kLinesShown && end < whole.size(); ++line) {
        const std::size_t next = whole.find('\n', end);
        end = next == std::string_view::npos ? whole.size() : next + 1;
    }
    return end;
}

// Whether putting `whole` into the component and drawing it takes long enough for the busy
// cursor: as measured here it costs about 3 ns a byte and 30 ns a line, and the layout of
// the lines shown, and past 150 ms, half of what shows as waiting, a slower machine may well
// pass a third of a second. The lines are counted in the first megabyte only, so the estimate
// itself costs nothing.
bool LongLoad(std::string_view whole) {
    constexpr std::size_t kSample = std::size_t{1} << 20;
    constexpr double kNoticeableNs = 150e6;
    const double layout = static_cast<double>(FirstLinesBytes(whole)) * kLayoutNsPerByte;
    if (static_cast<double>(whole.size()) * 18.0 + layout < kNoticeableNs) {
        return false;  // even a text of line breaks alone loads in time
    }
    const std::string_view head = whole.substr(0, kSample);
    const double lines = static_cast<double>(std::count(head.begin(), head.end(), '\n')) *
                         static_cast<double>(whole.size()) / static_cast<double>(head.size());
    return static_cast<double>(whole.size()) * 3.0 + lines * 30.0 + layout >= kNoticeableNs;
}

using Sci = QsciScintillaBase;

// Pixels between the frame and the text, as Qt's plain text box leaves them.
constexpr int kTextInset = 4;

bool IsAscii(std::string_view bytes) {
    unsigned char any = 0;
    for (const char c : bytes) {
        any |= static_cast<unsigned char>(c);
    }
    return any < 0x80;
}

// Code-page bytes written as UTF-8.
std::string Utf8Of(std::string_view bytes) {
    std::size_t size = 0;
    for (const char c : bytes) {
        size += utf8::EncodedLength(cp1251::ToUnicode(static_cast<unsigned char>(c)));
    }
    std::string out(size, '\0');
    char* o = out.data();
    for (const char c : bytes) {
        o = utf8::EncodeOne(cp1251::ToUnicode(static_cast<unsigned char>(c)), o);
    }
    return out;
}

// Characters in UTF-8 text: every byte but the continuation bytes.
std::size_t CharactersIn(const char* text, std::size_t length) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < length; ++i) {
        n += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    }
    return n;
}

// Appends the code-page bytes of UTF-8 text, at most `limit` characters. Only the layer
// fills the component, with characters of the code page; anything else would read as "?".
void AppendCodePage(std::string& out, const char* p, const char* end, std::size_t limit) {
    std::size_t n = 0;
    while (p < end && n < limit) {
        const unsigned char lead = static_cast<unsigned char>(*p);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++p;
        } else {
            const utf8::Decoded c = utf8::DecodeOne(p, end);
            p += c.length;
            const int byte = c.code <= 0xFFFF ? cp1251::ByteOf(static_cast<char16_t>(c.code)) : -1;
            out += static_cast<char>(byte < 0 ? '?' : byte);
        }
        ++n;
    }
}

// What a person puts into the box, as the component takes it: every character the code
// page cannot hold made "?", and every line break (CR LF, LF, CR) made CR LF.
QByteArray BoxBytesOf(QString text) {
    MakeRepresentable(text);
    return QByteArray::fromStdString(ToCrLf(text.toStdString()));
}

int ColourOf(const QColor& c) {
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

// "1 символ", "2 символа", "5 символов", with the verb that agrees.
Text ReplacedCharacters(std::size_t n) {
    const std::size_t last = n % 10, lastTwo = n % 100;
    const Text count = IntToStr(static_cast<long long>(n));
    if (last == 1 && lastTwo != 11) {
        return count + " символ заменён"_w;
    }
    if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14)) {
        return count + " символа заменены"_w;
    }
    return count + " символов заменены"_w;
}

EInvalidOperation TooLong() {
    return EInvalidOperation("Text exceeds memo capacity");
}

}  // namespace

class TMemo::Box : public QsciScintillaBase {
  public:
    // The component's reports of changes that the box counts and notifies.
    static constexpr int kReported = SC_MOD_INSERTTEXT | SC_MOD_DELETETEXT | SC_MOD_BEFOREDELETE;

    explicit Box(TMemo& memo) : memo_(memo) {}

    long Send(unsigned message, std::uintptr_t w = 0, std::intptr_t l = 0) const {
        return SendScintilla(message, static_cast<unsigned long>(w), static_cast<long>(l));
    }
    long SendPointer(unsigned message, std::uintptr_t w, const void* l) const {
        return SendScintilla(message, static_cast<unsigned long>(w), const_cast<void*>(l));
    }

    void Setup() {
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
        // The look follows the widget's font and palette from the first polish on: the
        // component measures its font when it first needs it, and that is the layout's one.
    }

    std::size_t Characters() const { return characters_; }

    // The document the text goes into, made when first written to. Taking it on makes the
    // component measure its font, so by then the widget's own font should be set: a font
    // measured only to be replaced costs start-up time. Until then the component's empty
    // document reads as this one would.
    void EnsureDocument() {
        if (ownDocument_) {
            return;
        }
        ApplyLook();
        Adopt(NewDocument({}));
    }

    // Replaces the whole text by code-page `whole` (line breaks CR LF), without any report:
    // no undo step is kept of it, and the count is known beforehand. `utf8`, when given, is
    // `whole` in UTF-8 already. The text goes into a new document that takes the old one's
    // place only once it is complete: the component leaves a document it failed to grow
    // broken, so out of memory the box keeps the old one, as it was.
    void Replace(std::string_view whole, std::string_view utf8 = {}) {
        std::string converted;
        if (utf8.empty() && !IsAscii(whole)) {
            converted = Utf8Of(whole);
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

    // Lays out the line the caret is in, which the component would do when it next draws it.
    // A long line takes long, and done now it falls in the busy cursor's time; the drawing
    // then finds it laid out.
    void LayOutCaretLine() { Send(SCI_POINTXFROMPOSITION, 0, Send(SCI_GETCURRENTPOS)); }

    // The component's text in one piece.
    std::string_view Contents() const {
        const char* data =
            static_cast<const char*>(SendScintillaPtrResult(SCI_GETCHARACTERPOINTER));
        return {data, static_cast<std::size_t>(Send(SCI_GETLENGTH))};
    }

    std::string_view Range(long start, long end) const {
        const char* data =
            reinterpret_cast<const char*>(Send(SCI_GETRANGEPOINTER, start, end - start));
        return {data, static_cast<std::size_t>(end - start)};
    }

    // Code-page characters before byte position `position`.
    int CharactersBefore(long position) const {
        const std::string_view head = Range(0, position);
        return static_cast<int>(CharactersIn(head.data(), head.size()));
    }

    // Font and colours from the widget's own. Each change of them makes the component lay
    // out its lines anew, which takes long in a long line, so only what differs is sent.
    void ApplyLook() {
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

  protected:
    bool event(QEvent* e) override {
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
    // The mouse and drops reach the component through its viewport, past event().
    bool viewportEvent(QEvent* e) override {
        return Handle(e, [&] { return QsciScintillaBase::viewportEvent(e); });
    }

    void keyPressEvent(QKeyEvent* e) override {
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

    void inputMethodEvent(QInputMethodEvent* e) override {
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

    // Tab moves the focus, as in a dialog; the component would type it.
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }

    // The layer's menus come through the application's router; the component shows none.
    void contextMenuEvent(QContextMenuEvent*) override {}

    // Ctrl with the mouse would start a rectangular selection.
    void mousePressEvent(QMouseEvent* e) override {
        if (e->modifiers() & Qt::ControlModifier) {
            QMouseEvent plain(e->type(), e->position(), e->scenePosition(), e->globalPosition(),
                              e->button(), e->buttons(), e->modifiers() & ~Qt::ControlModifier);
            QsciScintillaBase::mousePressEvent(&plain);
            return;
        }
        QsciScintillaBase::mousePressEvent(e);
    }

    QByteArray fromMimeData(const QMimeData* source, bool& rectangular) const override {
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

    QMimeData* toMimeData(const QByteArray& text, bool) const override {
        auto* mime = new QMimeData;
        // Other programs here end lines with LF alone.
        mime->setText(
            QString::fromUtf8(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        return mime;
    }

    void changeEvent(QEvent* e) override {
        QsciScintillaBase::changeEvent(e);
        if (e->type() == QEvent::FontChange || e->type() == QEvent::PaletteChange) {
            ApplyLook();
        }
    }
    void focusInEvent(QFocusEvent* e) override {
        QsciScintillaBase::focusInEvent(e);
        ApplyLook();
    }
    void focusOutEvent(QFocusEvent* e) override {
        QsciScintillaBase::focusOutEvent(e);
        ApplyLook();
    }

  private:
    // The frame of a one-line box over the scroll area's own. The area draws its frame square
    // and without smoothing: on a screen scaled by a fraction (120 or 144 dpi) its lines fall
    // between pixels and vanish, and the edge pixel the area shares with its neighbours stays
    // white. The band the frame stands in gets the window's colour first, as around a
    // one-line box, and the frame is drawn the way the style draws that box's.
    void PaintFrame() {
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

    // The keys of a plain text box; the component's others (line cut, case change, zoom,
    // rectangular selection, overtype) would edit in ways no text box does.
    void SetKeys() {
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
            Send(SCI_ASSIGNCMDKEY, static_cast<std::uintptr_t>(b.key | (b.modifiers << 16)),
                 b.command);
        }
    }

    // An edit that puts `inserted` characters in place of the selection must leave the text
    // within the capacity, or it is refused before anything changes. The count is known, so
    // only an edit near the capacity measures the selection it would replace.
    void RefusePastCapacity(std::size_t inserted) const {
        if (characters_ + inserted <= kMemoCapacity) {
            return;
        }
        const long start = Send(SCI_GETSELECTIONSTART), end = Send(SCI_GETSELECTIONEND);
        const std::string_view selected = Range(start, end);
        const std::size_t replaced = CharactersIn(selected.data(), selected.size());
        if (characters_ - replaced + inserted > kMemoCapacity) {
            throw TooLong();
        }
    }

    // Control characters are drawn as the font draws them, not as named blobs. A document
    // the component takes on brings its own drawing of them back.
    void DrawControlsAsTheFontDoes() {
        for (unsigned code = 1; code < 0xA0; code = code == 0x1F ? 0x7F : code + 1) {
            if (code == '\t' || code == '\r' || code == '\n') {
                continue;
            }
            const QByteArray key = QString(QChar(code)).toUtf8();
            Send(SCI_CLEARREPRESENTATION, reinterpret_cast<std::uintptr_t>(key.constData()));
        }
    }

    // A complete document holding `utf8`, shown by no view yet, with one reference that the
    // caller holds. Out of memory it throws and leaves nothing behind.
    // The loader is the component's own object seen through the interface above, which the
    // undefined-behaviour checker cannot match with the component's type information.
    __attribute__((no_sanitize("vptr"))) void* NewDocument(std::string_view utf8) {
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

    // Makes `document` (from NewDocument) the box's, with the box's settings, and lets the
    // old one go. The component cannot take a failed allocation while it switches (it ends
    // the program), so the switch runs on the memory held in reserve.
    void Adopt(void* document) {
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

    bool ReadOnly() const { return Send(SCI_GETREADONLY) != 0; }

    // Runs the component's handling of one event. Every report of it (a key, a paste, a
    // drop that moves text) makes one change notification, after the whole edit.
    template <class Base>
    bool Handle(QEvent* e, const Base& base) {
        switch (e->type()) {
            case QEvent::KeyPress:
            case QEvent::InputMethod:
            case QEvent::MouseButtonPress:
            case QEvent::Drop:
                EnsureDocument();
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
            Application->ShowException(refusal);
            return true;
        } catch (...) {
            --depth_;
            pasting_.reset();
            throw;
        }
        pasting_.reset();
        if (--depth_ == 0 && pending_) {
            pending_ = false;
            memo_.Change();
        }
        return handled;
    }

    void Modified(int position, int type, const char* text, int length) {
        if (replacing_) {
            return;
        }
        if (type & SC_MOD_BEFOREDELETE) {
            const std::string_view gone = Range(position, position + length);
            characters_ -= CharactersIn(gone.data(), gone.size());
            return;
        }
        if ((type & SC_MOD_INSERTTEXT) && text) {
            characters_ += CharactersIn(text, static_cast<std::size_t>(length));
        }
        memo_.TextEdited();
    }

    struct Look {
        QByteArray family;
        long size = -1;
        bool bold = false;
        int text = -1, base = -1, selectedText = -1, selection = -1;
        long caret = -1;
    };

    TMemo& memo_;
    Look look_;
    std::size_t characters_ = 0;
    // While a paste or a drop goes in: the memory reserve is given up for it.
    mutable std::optional<TOnReserve> pasting_;
    bool ownDocument_ = false;
    bool replacing_ = false;
    int depth_ = 0;
    bool pending_ = false;

    friend class TMemo;
};

class TMemo::MemoLines : public TStrings {
  public:
    explicit MemoLines(TMemo& memo) : memo_(memo) {}

    int Count() const override {
        const Box& box = memo_.box();
        const long lines = box.Send(Sci::SCI_GETLINECOUNT);
        return static_cast<int>(box.Send(Sci::SCI_LINELENGTH, lines - 1) == 0 ? lines - 1 : lines);
    }

    Text Strings(int index) const override {
        Text out;
        const Box& box = memo_.box();
        // The empty line after a last line break reads as empty, as a line past the end does.
        if (index >= 0 && index < box.Send(Sci::SCI_GETLINECOUNT)) {
            const long start = box.Send(Sci::SCI_POSITIONFROMLINE, index);
            const long end = box.Send(Sci::SCI_GETLINEENDPOSITION, index);
            // No character of the code page takes more than three bytes.
            const long read = std::min<long>(end, start + 3 * static_cast<long>(kLineReadLimit));
            const std::string_view bytes = box.Range(start, read);
            out.Bytes().reserve(bytes.size());
            AppendCodePage(out.Bytes(), bytes.data(), bytes.data() + bytes.size(), kLineReadLimit);
        }
        return out;
    }

    Text GetText() const override { return Text(known_ ? whole_ : ReadWholeText()); }

    void SetText(const Text& text) override { memo_.SetWholeText(text); }
    void Clear() override { memo_.Clear(); }

    void Add(const Text& line) override {
        const Text whole = GetText();
        const bool endsWithBreak = whole.IsEmpty() || whole.View().ends_with("\r\n");
        memo_.SetWholeText(whole + (endsWithBreak ? "" : "\r\n") + line + "\r\n");
    }

    void LoadFromFile(const Text& fileName) override {
        // The whole file is compared, what follows a zero byte included; only then does the
        // box take the text before that byte, and it counts as a change even where the box
        // held that text already.
        ListFileText file = ReadListFileText(fileName);
        const std::size_t replaced = file.replaced;
        if (Holds(file.whole)) {
            TakeEncodingOf(file);
        } else {
            file.whole.resize(ListText(file.whole).size());
            Replace(std::move(file.whole), file.utf8);
            TakeEncodingOf(file);
            memo_.Change();
        }
        if (replaced > 0) {
            const Text text =
                "В файле есть символы, которых нет в кодировке Windows-1251.\nВ тексте "_w +
                ReplacedCharacters(replaced) +
                " знаком \"?\".\nЕсли сохранить текст в этот же файл, эти символы в нём будут "
                "потеряны."_w;
            MessageBoxA(nullptr, text.c_str(), "Внимание!"_w.c_str(), MB_OK | MB_ICONWARNING);
        }
    }

    void SaveToFile(const Text& fileName) const override {
        const bool overTheSource = lossy_ && IsSource(fileName);
        if (overTheSource && !MayReplaceTheSource(fileName)) {
            return;
        }
        if (static_cast<std::size_t>(memo_.GetTextLen()) >= kLongSave) {
            ShowBusyNow();
        }
        const ListEncoding encoding =
            encoding_ == ListEncoding::kNone ? DesktopListEncoding() : encoding_;
        // The component holds the text in UTF-8 already; the kept copy is the code page's.
        if (encoding == ListEncoding::kUtf8) {
            WriteListFile(fileName, memo_.box().Contents());
        } else if (encoding == ListEncoding::kUtf8WithMark) {
            const std::string_view utf8 = memo_.box().Contents();
            std::string marked;
            marked.reserve(3 + utf8.size());
            marked.append("\xEF\xBB\xBF").append(utf8);
            WriteListFile(fileName, marked);
        } else if (known_) {
            WriteListFile(fileName, whole_);
        } else {
            WriteListFile(fileName, ReadWholeText());
        }
        encoding_ = encoding;
        if (overTheSource) {
            lossy_ = false;
        }
    }

    // Puts `whole` (line breaks already CR LF) into the box without a notification, unless
    // the box holds that text already; true if it did not. `utf8`, when given, is the same
    // text in UTF-8.
    bool Replace(std::string whole, std::string_view utf8 = {}) {
        const bool slow = LongLoad(whole);
        if (slow) {
            ShowBusyNow();
        }
        if (Holds(whole)) {
            return false;
        }
        memo_.box().Replace(whole, utf8);
        if (slow) {
            memo_.box().LayOutCaretLine();
        }
        whole_ = std::move(whole);
        known_ = true;
        return true;
    }

    // The text came from no file: a save writes the desktop's encoding, and asks nothing.
    void ForgetTheFile() {
        encoding_ = ListEncoding::kNone;
        lossy_ = false;
    }

    // Any change of the text makes the kept copy stale.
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

    std::string ReadWholeText() const {
        const std::string_view utf8 = memo_.box().Contents();
        std::string out;
        out.reserve(memo_.box().Characters());
        AppendCodePage(out, utf8.data(), utf8.data() + utf8.size(), utf8.size());
        return out;
    }

    // The box holds the text of `file` now (or held it already).
    void TakeEncodingOf(const ListFileText& file) {
        encoding_ = file.encoding;
        lossy_ = file.replaced > 0;
        sourceDevice_ = file.device;
        sourceInode_ = file.inode;
    }

    // Whether `fileName` is the file the text was loaded from, reached by whatever name.
    bool IsSource(const Text& fileName) const {
        struct stat info {};
        return ::stat(cp1251::ToUtf8(fileName.View()).c_str(), &info) == 0 &&
               info.st_dev == sourceDevice_ && info.st_ino == sourceInode_;
    }

    // Asks before characters of the file that the box could not hold are lost in it: the
    // answer a person gives without reading is no.
    static bool MayReplaceTheSource(const Text& fileName) {
        MessageBoxRequest question;
        question.text = "В файле "_w + fileName +
                        " есть символы, которых нет в кодировке Windows-1251;\nв тексте они "
                        "заменены знаком \"?\".\nЕсли сохранить текст в этот файл, эти символы "
                        "в нём будут потеряны.\nВсё равно сохранить?"_w;
        question.caption = "Внимание!"_w;
        question.flags = MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2;
        // The save waits for the answer, so nothing else may change the box meanwhile.
        question.applicationModal = true;
        return EndBusyAndGetPerson().ShowMessageBox(question) == IDYES;
    }

    TMemo& memo_;
    // The whole text as bytes while the box holds exactly it: set by the layer's own
    // replacements, dropped by the first edit. Saving a loaded list then needs no pass over
    // the component's text.
    std::string whole_;
    bool known_ = false;
    // The encoding the text came in, which the next save writes; a save remembers its own.
    mutable ListEncoding encoding_ = ListEncoding::kNone;
    // Whether the load took characters out of its file (which sourceDevice_ and sourceInode_
    // name), so a save over that file asks first.
    mutable bool lossy_ = false;
    dev_t sourceDevice_ = 0;
    ino_t sourceInode_ = 0;
};

TMemo::TMemo(TComponent* owner)
    : TCustomEdit(owner, new Box(*this)), lines_(std::make_unique<MemoLines>(*this)) {
    box().Setup();
}

TMemo::~TMemo() = default;

TMemo::Box& TMemo::box() const {
    return *static_cast<Box*>(Widget());
}

void TMemo::TextEdited() {
    static_cast<MemoLines&>(*lines_).Forget();
    if (quiet_) {
        return;
    }
    if (box().depth_ > 0) {
        box().pending_ = true;
    } else {
        Change();
    }
}

int TMemo::GetTextLen() const {
    return static_cast<int>(box().Characters());
}

void TMemo::Clear() {
    SetTextQuietly(Text());
}

void TMemo::SelectAll() {
    box().Send(Sci::SCI_SELECTALL);
}

int TMemo::SelStart() const {
    return box().CharactersBefore(box().Send(Sci::SCI_GETSELECTIONSTART));
}

int TMemo::SelLength() const {
    return box().CharactersBefore(box().Send(Sci::SCI_GETSELECTIONEND)) - SelStart();
}

void TMemo::SetSelStart(int position) {
    const long bytes = box().Send(Sci::SCI_POSITIONRELATIVE, 0, position);
    box().Send(Sci::SCI_GOTOPOS,
               position > 0 && bytes == 0 ? box().Send(Sci::SCI_GETLENGTH) : bytes);
}

void TMemo::SetScrollBars(TScrollStyle style) {
    scrollBars_ = style;
    box().setHorizontalScrollBarPolicy(
        style == ssHorizontal || style == ssBoth ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    box().setVerticalScrollBarPolicy(
        style == ssVertical || style == ssBoth ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TMemo::SetWordWrap(bool wrap) {
    box().Send(Sci::SCI_SETWRAPMODE, wrap ? Sci::SC_WRAP_WORD : Sci::SC_WRAP_NONE);
    // The component sets its own scroll bars with the wrap mode.
    SetScrollBars(scrollBars_);
}

void TMemo::SetWholeText(const Text& text) {
    MemoLines& lines = static_cast<MemoLines&>(*lines_);
    const bool changed = lines.Replace(ToCrLf(text.View()));
    lines.ForgetTheFile();
    if (changed) {
        Change();
    }
}

void TMemo::SetTextQuietly(const Text& text) {
    MemoLines& lines = static_cast<MemoLines&>(*lines_);
    lines.Replace(ToCrLf(text.View()));
    lines.ForgetTheFile();
}

bool TMemo::ReadOnly() const {
    return box().Send(Sci::SCI_GETREADONLY) != 0;
}

void TMemo::SetReadOnly(bool readOnly) {
    box().EnsureDocument();
    box().Send(Sci::SCI_SETREADONLY, readOnly);
    box().ApplyLook();
}
