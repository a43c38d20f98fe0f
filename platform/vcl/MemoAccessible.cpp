/*
 * Answers accessibility queries about a memo's editing component, so that screen readers can read,
 * select and edit its text. Qt asks the factory at the end for an interface to each object, and a
 * MemoBox gets one. Callers speak in character offsets while the component speaks in byte
 * positions of UTF-8 text, so arguments pass through PositionOf on the way in and results through
 * CharactersBefore on the way out. With "Да" at the start of the text, offset 2 is byte 4. No text
 * or selection is kept here: each answer is read from the component when asked.
 */
#include "MemoAccessible.h"

#include "MemoBox.h"
#include "TextBoxAccessible.h"

namespace {

using Sci = QsciScintillaBase;

// The box is presented as having at most one selection, index 0; other indexes read as empty and
// change nothing.
class MemoAccessible : public TextBoxAccessible {
  public:
    explicit MemoAccessible(MemoBox* box) : TextBoxAccessible(box) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.multiLine = true;
        state.selectableText = true;
        state.focusable = true;
        // Read at each query, so a later SetReadOnly on the memo shows at once; editable is always
        // its opposite.
        state.readOnly = Box()->Send(Sci::SCI_GETREADONLY) != 0;
        state.editable = !state.readOnly;
        return state;
    }

    // The text interface, in characters of the box's text (a line break counts two).
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        const long from = Box()->Send(Sci::SCI_GETSELECTIONSTART);
        const long to = Box()->Send(Sci::SCI_GETSELECTIONEND);
        if (index == 0 && from != to) {
            *start = Box()->CharactersBefore(from);
            *end = Box()->CharactersBefore(to);
        }
    }
    int selectionCount() const override {
        return Box()->Send(Sci::SCI_GETSELECTIONSTART) != Box()->Send(Sci::SCI_GETSELECTIONEND);
    }
    // Replaces the present selection, since index 0 is the only one.
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        if (index == 0) {
            // Collapses the selection at the caret, so the caret keeps its place whichever end it
            // was on.
            Box()->Send(Sci::SCI_SETEMPTYSELECTION, Box()->Send(Sci::SCI_GETCURRENTPOS));
        }
    }
    void setSelection(int index, int start, int end) override {
        if (index == 0) {
            // The start becomes the anchor and the end the caret.
            Box()->Send(Sci::SCI_SETSEL, Box()->PositionOf(start), Box()->PositionOf(end));
        }
    }
    int cursorPosition() const override {
        return Box()->CharactersBefore(Box()->Send(Sci::SCI_GETCURRENTPOS));
    }
    void setCursorPosition(int offset) override {
        Box()->Send(Sci::SCI_GOTOPOS, Box()->PositionOf(offset));
    }
    int characterCount() const override { return static_cast<int>(Box()->Characters()); }
    QString text(int start, int end) const override {
        if (end < 0) {
            end = characterCount();
        }
        // Tested after a negative end has become the text's length: in a text of 5 characters, (5,
        // -1) gives an empty string.
        if (start < 0 || start >= end) {
            return {};
        }
        return Between(Box()->PositionOf(start), Box()->PositionOf(end));
    }

    QRect characterRect(int offset) const override {
        const long position = Valid(offset);
        if (position < 0) {
            return {};
        }
        const MemoBox* box = Box();
        const long next = box->Send(Sci::SCI_POSITIONAFTER, position);
        const int x = static_cast<int>(box->Send(Sci::SCI_POINTXFROMPOSITION, 0, position));
        const int y = static_cast<int>(box->Send(Sci::SCI_POINTYFROMPOSITION, 0, position));
        // The width is the distance to the next character's left edge. At a line's end the next
        // position lies on another line, and at the text's end there is none, so the width is 0
        // there.
        const int width =
            next > position && box->Send(Sci::SCI_LINEFROMPOSITION, next) ==
                                   box->Send(Sci::SCI_LINEFROMPOSITION, position)
                ? static_cast<int>(box->Send(Sci::SCI_POINTXFROMPOSITION, 0, next)) - x
                : 0;
        const int height = static_cast<int>(
            box->Send(Sci::SCI_TEXTHEIGHT, box->Send(Sci::SCI_LINEFROMPOSITION, position)));
        return {box->viewport()->mapToGlobal(QPoint(x, y)), QSize(width, height)};
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = Box()->viewport()->mapFromGlobal(point);
        const long position = Box()->Send(Sci::SCI_POSITIONFROMPOINTCLOSE,
                                          static_cast<std::uintptr_t>(local.x()), local.y());
        // The component answers -1 for a point not close to any text; that passes through
        // unconverted.
        return position < 0 ? -1 : Box()->CharactersBefore(position);
    }
    void scrollToSubstring(int start, int end) override {
        // The start goes last, as the primary position: it stays visible when the range is too
        // long to show whole.
        Box()->Send(Sci::SCI_SCROLLRANGE, Box()->PositionOf(end), Box()->PositionOf(start));
    }

    // Editing goes through the box as a person's would: its code-page rule, its capacity,
    // its undo and its change notification apply; a read-only box refuses it.
    void deleteText(int start, int end) override { replaceText(start, end, QString()); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString& text) override {
        // A bad range is refused, not clamped, and -1 does not mean the end here as it does in
        // text(): in 10 characters, (3, 11) changes nothing.
        if (start < 0 || end < start || end > characterCount()) {
            return;
        }
        Box()->EditRange(Box()->PositionOf(start), Box()->PositionOf(end), text);
    }

  private:
    // The cast holds because the constructor accepts only a MemoBox.
    MemoBox* Box() const { return static_cast<MemoBox*>(widget()); }

    // The byte position of a character offset within the text (-1: the end), or -1.
    long Valid(int offset) const {
        const int count = characterCount();
        if (offset == -1) {
            offset = count;
        }
        // An offset equal to the count is valid: it is the caret's place after the last character.
        return offset < 0 || offset > count ? -1 : Box()->PositionOf(offset);
    }

    QString Between(long from, long to) const {
        const std::string_view bytes = Box()->Range(from, to);
        // The bytes are copied into the string, so the result does not depend on the component's
        // buffer.
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }

    // A line keeps its line break, as screen readers expect.
    std::pair<int, int> LineAround(int offset) const override {
        const MemoBox* box = Box();
        const long position = box->PositionOf(offset);
        const long line = box->Send(Sci::SCI_LINEFROMPOSITION, position);
        const long from = box->Send(Sci::SCI_POSITIONFROMLINE, line);
        // The next line's start ends this one, break included, capped at the text's length for the
        // last line. In "ab\r\ncd", offset 1 gives {0, 4} and offset 5 gives {4, 6}.
        const long to =
            std::min(box->Send(Sci::SCI_GETLENGTH), box->Send(Sci::SCI_POSITIONFROMLINE, line + 1));
        const int start = box->CharactersBefore(from);
        return {start, start + static_cast<int>(box->CharactersBetween(from, to))};
    }
};

QAccessibleInterface* DescribeMemo(const QString&, QObject* object) {
    auto* box = dynamic_cast<MemoBox*>(object);
    // Null for any other object leaves it to the other factories.
    return box ? new MemoAccessible(box) : nullptr;
}

}  // namespace

// Each memo's constructor calls this; the static's initializer runs once, so the factory is
// installed a single time.
void InstallMemoAccessibility() {
    // The last factory installed is asked first.
    static const bool installed = (QAccessible::installFactory(DescribeMemo), true);
    (void)installed;
}
