// The pieces of a text box's text that a screen reader asks for: the character, word, sentence
// or line at an offset, or the one before or after it. One routine serves every box, the
// one-line boxes (the class library's and Qt's own in the dialogs) and the multi-line ones, so
// each answers the same way and at once: Qt's own answer for a line edit never ends for some
// texts (a word at the end of an address, the first word of a path).
// - Offsets count characters of the box's text; -1 stands for its end, as in Qt's interface.
// - An offset outside the text gets an empty piece at -1..-1, as the accessibility toolkit
//   answers an invalid offset; no piece before the first or after the last gets an empty
//   piece at -1..-1 too.
// - A word starts where the caret's word keys stop (before letters and before punctuation,
//   never before blanks) and runs to the start of the next, its blanks included: in
//   "ivanov@firma.ru" the words are "ivanov", "@", "firma", "." and "ru", as Ctrl+Right goes.
//   Blanks at the start of a line are a piece of their own.
// - A sentence likewise runs to the start of the next; a line keeps its line break.
// - Words and sentences are looked for within the line and at most kBoundaryReach characters
//   either side of the offset, so a question about a line of megabytes costs no more than
//   one about an address.
#pragma once

#include <QAccessible>
#include <QString>
#include <utility>

inline constexpr int kBoundaryReach = 4096;

// A text as the routine reads it.
class BoundaryText {
  public:
    virtual ~BoundaryText() = default;
    virtual int Length() const = 0;
    // The characters [from, to), 0 <= from <= to <= Length().
    virtual QString Slice(int from, int to) const = 0;
    // The line that holds `offset` (0 <= offset <= Length()) as [start, end), its line break
    // included.
    virtual std::pair<int, int> LineAround(int offset) const = 0;
};

// A text of one line, such as a one-line box holds.
class LineBoundaryText : public BoundaryText {
  public:
    explicit LineBoundaryText(QString text) : text_(std::move(text)) {}
    int Length() const override { return static_cast<int>(text_.size()); }
    QString Slice(int from, int to) const override { return text_.mid(from, to - from); }
    std::pair<int, int> LineAround(int) const override { return {0, Length()}; }

  private:
    QString text_;
};

enum class PieceWhere { At, Before, After };

// The piece of `text` of kind `boundary` at, before or after `offset`, and its offsets.
QString TextPiece(const BoundaryText& text, int offset, QAccessible::TextBoundaryType boundary,
                  PieceWhere where, int* start, int* end);
