#include "TextBoundary.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace {

using Piece = std::pair<int, int>;

// One character: a surrogate pair counts as one, from either of its halves.
Piece CharacterAt(const BoundaryText& text, int offset) {
    const int length = text.Length();
    if (offset >= length) {
        return {length, length};
    }
    const int from = std::max(0, offset - 1);
    const QString near = text.Slice(from, std::min(length, offset + 2));
    const int at = offset - from;
    if (at > 0 && near.at(at).isLowSurrogate() && near.at(at - 1).isHighSurrogate()) {
        return {offset - 1, offset + 1};
    }
    if (at + 1 < near.size() && near.at(at).isHighSurrogate() && near.at(at + 1).isLowSurrogate()) {
        return {offset, offset + 2};
    }
    return {offset, offset + 1};
}

// A word or a sentence: from the last start at or before `offset` to the next start after it,
// within the line and the reach either side. The finder is walked forward only, to its end,
// which it always reaches.
Piece ItemAt(const BoundaryText& text, int offset, QTextBoundaryFinder::BoundaryType type) {
    const auto [lineStart, lineEnd] = text.LineAround(offset);
    const int from = std::max(lineStart, offset - kBoundaryReach);
    const int to = std::min(lineEnd, offset + kBoundaryReach);
    const QString piece = text.Slice(from, to);
    const qsizetype at = offset - from;
    qsizetype start = 0;
    qsizetype end = piece.size();
    QTextBoundaryFinder finder(type, piece);
    for (qsizetype boundary = finder.position(); boundary >= 0 && boundary < piece.size();
         boundary = finder.toNextBoundary()) {
        // A word starts where the caret's word keys stop: before letters and before
        // punctuation, never before blanks.
        const bool starts = type != QTextBoundaryFinder::Word || !piece.at(boundary).isSpace();
        if (!starts) {
            continue;
        }
        if (boundary <= at) {
            start = boundary;
        } else {
            end = boundary;
            break;
        }
    }
    return {from + static_cast<int>(start), from + static_cast<int>(end)};
}

Piece Around(const BoundaryText& text, int offset, QAccessible::TextBoundaryType boundary) {
    switch (boundary) {
        case QAccessible::CharBoundary:
            return CharacterAt(text, offset);
        case QAccessible::WordBoundary:
            return ItemAt(text, offset, QTextBoundaryFinder::Word);
        case QAccessible::SentenceBoundary:
            return ItemAt(text, offset, QTextBoundaryFinder::Sentence);
        case QAccessible::NoBoundary:
            return {0, text.Length()};
        case QAccessible::LineBoundary:
        case QAccessible::ParagraphBoundary:
            break;
    }
    return text.LineAround(offset);
}

}  // namespace

QString TextPiece(const BoundaryText& text, int offset, QAccessible::TextBoundaryType boundary,
                  PieceWhere where, int* start, int* end) {
    *start = *end = -1;
    const int length = text.Length();
    if (offset == -1) {
        offset = length;
    }
    if (offset < 0 || offset > length) {
        return {};
    }
    Piece piece = Around(text, offset, boundary);
    if (where == PieceWhere::Before) {
        if (piece.first <= 0) {
            return {};
        }
        piece = Around(text, piece.first - 1, boundary);
    } else if (where == PieceWhere::After) {
        if (piece.second >= length) {
            return {};
        }
        piece = Around(text, piece.second, boundary);
    }
    *start = piece.first;
    *end = piece.second;
    return text.Slice(piece.first, piece.second);
}
