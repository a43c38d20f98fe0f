// A text box as assistive tools see it: an editable-text widget that also offers its text and
// its editing; each box says what the two interfaces do. The pieces a screen reader asks for
// by character, word, sentence and line come from one routine for every box (TextBoundary.h).
#pragma once

#include <QAccessibleWidget>
#include <utility>

#include "TextBoundary.h"

class TextBoxAccessible : public QAccessibleWidget,
                          public QAccessibleTextInterface,
                          public QAccessibleEditableTextInterface {
  public:
    explicit TextBoxAccessible(QWidget* box) : QAccessibleWidget(box, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        if (type == QAccessible::EditableTextInterface) {
            return static_cast<QAccessibleEditableTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                         int* end) const override {
        return TextPiece(Reading(*this), offset, boundary, PieceWhere::At, start, end);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                             int* end) const override {
        return TextPiece(Reading(*this), offset, boundary, PieceWhere::Before, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                            int* end) const override {
        return TextPiece(Reading(*this), offset, boundary, PieceWhere::After, start, end);
    }

    // No part of the text has attributes of its own: one run holds all of it. A run of no
    // characters would have a screen reader leave out the last character of what it reads.
    QString attributes(int offset, int* start, int* end) const override {
        const int count = characterCount();
        const bool inside = offset == -1 || (offset >= 0 && offset <= count);
        *start = inside ? 0 : -1;
        *end = inside ? count : -1;
        return {};
    }

  protected:
    // The line that holds `offset`, its line break included; a one-line box is one line.
    virtual std::pair<int, int> LineAround(int) const { return {0, characterCount()}; }

  private:
    // The box's text as the boundary routine reads it, through the box's own text interface.
    class Reading : public BoundaryText {
      public:
        explicit Reading(const TextBoxAccessible& box) : box_(box) {}
        int Length() const override { return box_.characterCount(); }
        QString Slice(int from, int to) const override {
            return static_cast<const QAccessibleTextInterface&>(box_).text(from, to);
        }
        std::pair<int, int> LineAround(int offset) const override {
            return box_.LineAround(offset);
        }

      private:
        const TextBoxAccessible& box_;
    };
};
