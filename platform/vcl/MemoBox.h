// The editing component under the class library's multi-line text box (TMemo). A private
// header of the layer: only the box's own units include it. It knows the text box only through
// the two calls that one hands it, so it needs nothing of TMemo's header.
//
// The box is QScintilla in UTF-8 mode. Its 8-bit mode would hold the code page's bytes as
// they are, but the Qt port draws 8-bit text as Latin-1, so Cyrillic could not be shown.
// Line breaks are kept as CR LF in the component, so its text is the class library's text
// with each code-page character written in UTF-8; the count of characters that
// GetTextLen gives is kept up to date from the component's own modification reports.
#pragma once

#include <Qsci/qsciscintillabase.h>
#include <QList>
#include <QTimer>
#include <QUrl>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "Heap.h"

class MemoBox : public QsciScintillaBase {
  public:
    // The component's reports of changes that the box counts and notifies: those before
    // each insertion and deletion. The reports after them would make the component's own
    // accessibility code count the characters before the change, from the start of the text,
    // on every change; every edit of the component runs inside an event the box handles, so
    // its notification waits for the end of that event (pending_) in any case.
    static constexpr int kReported = SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE;

    // The text box over it hears through `edited` of each change a person or an undo makes,
    // and through `changed` once for each whole edit: when the event the edit came in is over
    // (pending_), or at once for a change that came in none. Through `filesDropped` it hears
    // of a drop that names files (a file manager's), with every address the drop carries,
    // once the drag is over; a drop of text goes in as text.
    MemoBox(std::function<void()> edited, std::function<void()> changed,
            std::function<void(const QList<QUrl>&)> filesDropped)
        : edited_(std::move(edited)),
          changed_(std::move(changed)),
          filesDropped_(std::move(filesDropped)) {}

    long Send(unsigned message, std::uintptr_t w = 0, std::intptr_t l = 0) const {
        return SendScintilla(message, static_cast<unsigned long>(w), static_cast<long>(l));
    }
    long SendPointer(unsigned message, std::uintptr_t w, const void* l) const {
        return SendScintilla(message, static_cast<unsigned long>(w), const_cast<void*>(l));
    }

    void Setup();

    std::size_t Characters() const {
        Settle();
        return characters_;
    }

    // The document the text goes into, made when first written to. Taking it on makes the
    // component measure its font, so by then the widget's own font should be set: a font
    // measured only to be replaced costs start-up time. Until then the component's empty
    // document reads as this one would.
    void EnsureDocument();

    // Replaces the whole text by code-page `whole` (line breaks CR LF), without any report:
    // no undo step is kept of it, and the count is known beforehand. `utf8`, when given, is
    // `whole` in UTF-8 already. The text goes into a new document that takes the old one's
    // place only once it is complete: the component leaves a document it failed to grow
    // broken, so out of memory the box keeps the old one, as it was.
    void Replace(std::string_view whole, std::string_view utf8 = {});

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

    // Code-page characters before byte position `position`, counted from the nearer end
    // of the text, and not at all where the text is ASCII; and back.
    int CharactersBefore(long position) const;
    long PositionOf(long characters) const;
    std::size_t CharactersBetween(long start, long end) const;

    // Puts `text` in place of [start, end) as a person's edit would go in: as one undo step,
    // within the capacity, with one change notification. A read-only box refuses it.
    void EditRange(long start, long end, const QString& text);

    // Font and colours from the widget's own. Each change of them makes the component lay
    // out its lines anew, which takes long in a long line, so only what differs is sent.
    void ApplyLook();

  protected:
    bool event(QEvent* e) override;
    // The mouse and drops reach the component through its viewport, past event().
    bool viewportEvent(QEvent* e) override;

    void keyPressEvent(QKeyEvent* e) override;

    void inputMethodEvent(QInputMethodEvent* e) override;

    // Tab moves the focus, as in a dialog; the component would type it.
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }

    // The layer's menus come through the application's router; the component shows none.
    void contextMenuEvent(QContextMenuEvent*) override {}

    // Ctrl with the mouse would start a rectangular selection.
    void mousePressEvent(QMouseEvent* e) override;

    QByteArray fromMimeData(const QMimeData* source, bool& rectangular) const override;

    // A drag that names files is taken as a copy (a move would have the file manager delete
    // them), without a place in the text, and only while the box is editable.
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

    QMimeData* toMimeData(const QByteArray& text, bool) const override;

    void changeEvent(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

  private:
    // The frame of a one-line box over the scroll area's own. The area draws its frame square
    // and without smoothing: on a screen scaled by a fraction (120 or 144 dpi) its lines fall
    // between pixels and vanish, and the edge pixel the area shares with its neighbours stays
    // white. The band the frame stands in gets the window's colour first, as around a
    // one-line box, and the frame is drawn the way the style draws that box's.
    void PaintFrame();

    // The keys of a plain text box; the component's others (line cut, case change, zoom,
    // rectangular selection, overtype) would edit in ways no text box does.
    void SetKeys();

    // An edit that puts `inserted` characters in place of the selection must leave the text
    // within the capacity, or it is refused before anything changes. The count is known, so
    // only an edit near the capacity measures the selection it would replace.
    void RefusePastCapacity(std::size_t inserted) const;

    // Control characters are drawn as the font draws them, not as named blobs. A document
    // the component takes on brings its own drawing of them back.
    void DrawControlsAsTheFontDoes();

    // A complete document holding `utf8`, shown by no view yet, with one reference that the
    // caller holds. Out of memory it throws and leaves nothing behind.
    void* NewDocument(std::string_view utf8);

    // Makes `document` (from NewDocument) the box's, with the box's settings, and lets the
    // old one go. The component cannot take a failed allocation while it switches (it ends
    // the program), so the switch runs on the memory held in reserve.
    void Adopt(void* document);

    bool ReadOnly() const { return Send(SCI_GETREADONLY) != 0; }

    // Runs the component's handling of one event. Every report of it (a key, a paste, a
    // drop that moves text) makes one change notification, after the whole edit.
    template <class Base>
    bool Handle(QEvent* e, const Base& base);

    void Modified(int position, int type, const char* text, int length);

    // The report before an insertion does not carry the text: the insertion is counted once
    // it is made, at the next report or when the event ends, or when the count is read.
    void Settle() const;

    // Tells assistive tools, while one listens, of the edits an event made and of where the
    // caret went.
    void AnnounceEdits();
    void AnnounceCaret();

    // A blink lays the caret's line out again, which in a long line costs a process at rest
    // more than all else: there the caret stops blinking a while after the last input, as
    // on desktops that stop it, and blinks again at the next.
    void InputCame();
    void BlinkTimedOut();

    // An edit far from the last one first moves the gap of the component's text buffer
    // there, copying all the text in between: 24 MB in a million addresses, which a person
    // would pay in the key after a jump from one end to the other. Once the caret has come to
    // rest far from the gap, the gap moves there while the person is not typing yet.
    long EditPoint() const;
    void GapShouldFollow();
    void MoveGapToCaret();

    struct Look {
        QByteArray family;
        long size = -1;
        bool bold = false;
        int text = -1, base = -1, selectedText = -1, selection = -1;
        long caret = -1;
    };

    // Whether a drag names files; false for a text, or addresses that are no files.
    static bool NamesFiles(const QMimeData* mime);
    // Takes a drag of files (as a copy) where the box takes them; true when it names files.
    bool TakeFiles(QDropEvent* e);

    std::function<void()> edited_;
    std::function<void()> changed_;
    std::function<void(const QList<QUrl>&)> filesDropped_;
    Look look_;
    mutable std::size_t characters_ = 0;
    // While a paste or a drop goes in: the memory reserve is given up for it.
    mutable std::optional<TOnReserve> pasting_;
    bool ownDocument_ = false;
    bool replacing_ = false;
    int depth_ = 0;
    bool pending_ = false;
    struct Edit {
        bool inserted;
        int offset;
        QString text;
    };
    mutable std::vector<Edit> unannounced_;
    struct Insertion {
        long position = -1, length = 0;
        int offset = 0;
    };
    mutable Insertion inserting_;
    int announcedCaret_ = -1;
    QTimer blinkTimeout_;
    int blinkPeriod_ = 0;
    QTimer gapFollows_;
};
