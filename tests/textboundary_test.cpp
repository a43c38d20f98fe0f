// The pieces a screen reader asks of a text box, by character, word, sentence and line.
#include "TextBoundary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks TextPiece, which gives the piece of a text at, before or after an offset, together with
// its bounds. Ask makes one such call and gathers the answer, and Walk chains calls to cut a whole
// text into pieces. The table of rows is used twice: once for the exact words and sentences, and
// once to try every offset with each listed boundary and compare the three answers with one
// another. The last two tests fix single cases, the end of an address and a character made of two
// units. Offsets count UTF-16 units, not the bytes of the UTF-8 literals.
struct Asked {
    std::string text;
    int start;
    int end;
};

Asked Ask(const BoundaryText& text, int offset, QAccessible::TextBoundaryType boundary,
          PieceWhere where) {
    // The bounds start at -2, which no test expects, so a call that leaves them unset is not taken
    // for the -1 that means no piece.
    Asked asked{{}, -2, -2};
    asked.text = TextPiece(text, offset, boundary, where, &asked.start, &asked.end).toStdString();
    return asked;
}

// The pieces from the start of the text on, each the one after the last.
std::vector<std::string> Walk(const BoundaryText& text, QAccessible::TextBoundaryType boundary) {
    std::vector<std::string> pieces;
    Asked piece = Ask(text, 0, boundary, PieceWhere::At);
    // The walk ends at no piece (-1) or at an empty one. The cap of 100 ends it if the same piece
    // keeps coming back.
    while (piece.start >= 0 && piece.end > piece.start && pieces.size() < 100) {
        pieces.push_back(piece.text);
        // The question is asked from the start of the piece, since After is counted from the piece
        // that holds the offset. In "Привет, мир" After 0 gives ", " at 6 to 8, and After 6 gives
        // "мир". Asking from the end, 6, would skip the comma.
        piece = Ask(text, piece.start, boundary, PieceWhere::After);
    }
    return pieces;
}

using Pieces = std::vector<std::string>;

// Spaces belong to the word or mark before them, and only leading spaces are a piece of their own.
// Each punctuation mark is a separate word. A full stop ends a sentence when a space follows, and
// the space goes with it; the one inside the address ends nothing. Joined together, the pieces of
// a row give its text again.
const struct Row {
    const char* text;
    Pieces words;
    Pieces sentences;
} kRows[] = {
    {"", {}, {}},
    {"word", {"word"}, {"word"}},
    {"Привет, мир", {"Привет", ", ", "мир"}, {"Привет, мир"}},
    {"ivanov@firma.ru", {"ivanov", "@", "firma", ".", "ru"}, {"ivanov@firma.ru"}},
    {"/home/", {"/", "home", "/"}, {"/home/"}},
    {"ab  ", {"ab  "}, {"ab  "}},
    {"!?.", {"!", "?", "."}, {"!?."}},
    {"  a b", {"  ", "a ", "b"}, {"  a b"}},
    {"Здравствуйте. Как дела?",
     {"Здравствуйте", ". ", "Как ", "дела", "?"},
     {"Здравствуйте. ", "Как дела?"}},
};

constexpr QAccessible::TextBoundaryType kBoundaries[] = {
    QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::SentenceBoundary,
    QAccessible::LineBoundary, QAccessible::NoBoundary};

TEST(TextBoundary, WordsAndSentencesAreWhatAReaderSpeaks) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.text);
        const LineBoundaryText text(QString::fromUtf8(row.text));
        EXPECT_EQ(Walk(text, QAccessible::WordBoundary), row.words);
        EXPECT_EQ(Walk(text, QAccessible::SentenceBoundary), row.sentences);
        // The rows have no line breaks, so the line and the whole text are the same single piece.
        // An empty text gives no pieces, because Walk drops an empty one.
        const Pieces line = text.Length() ? Pieces{row.text} : Pieces{};
        EXPECT_EQ(Walk(text, QAccessible::LineBoundary), line);
        EXPECT_EQ(Walk(text, QAccessible::NoBoundary), line);
        // This count holds only while each character in the rows is one UTF-16 unit. A row with a
        // surrogate pair would have fewer pieces than its length.
        EXPECT_EQ(Walk(text, QAccessible::CharBoundary).size(),
                  static_cast<std::size_t>(text.Length()));
    }
}

// At every offset from -1 to past the end, each question has an answer: the piece at an offset
// holds it, the pieces before and after it border on it, and an offset outside the text gets
// nothing.
TEST(TextBoundary, EveryOffsetHasAnAnswer) {
    for (const Row& row : kRows) {
        const LineBoundaryText text(QString::fromUtf8(row.text));
        const int length = text.Length();
        for (const QAccessible::TextBoundaryType boundary : kBoundaries) {
            // Valid offsets run from -1 to the length, so the loop goes one step beyond them on
            // both sides to meet the refusals.
            for (int offset = -2; offset <= length + 1; ++offset) {
                SCOPED_TRACE(std::string(row.text) + " boundary " + std::to_string(boundary) +
                             " offset " + std::to_string(offset));
                const Asked at = Ask(text, offset, boundary, PieceWhere::At);
                const Asked before = Ask(text, offset, boundary, PieceWhere::Before);
                const Asked after = Ask(text, offset, boundary, PieceWhere::After);
                if (offset < -1 || offset > length) {
                    for (const Asked& none : {at, before, after}) {
                        EXPECT_EQ(none.text, "");
                        EXPECT_EQ(none.start, -1);
                        EXPECT_EQ(none.end, -1);
                    }
                    continue;
                }
                // An offset of -1 stands for the end of the text.
                const int place = offset == -1 ? length : offset;
                EXPECT_LE(at.start, place);
                EXPECT_GE(at.end, place);
                EXPECT_EQ(at.text, text.Slice(at.start, at.end).toStdString());
                // At the end itself there is no character to hold, so the piece may stop there or
                // be empty.
                if (place < length) {
                    EXPECT_GT(at.end, place) << "the piece at a character holds it";
                }
                // The neighbours must touch the piece without a gap or overlap. For words in
                // "/home/" at offset 3, the piece is 1 to 5, the one before is 0 to 1 and the one
                // after is 5 to 6.
                if (at.start > 0) {
                    EXPECT_EQ(before.end, at.start);
                    EXPECT_LT(before.start, before.end);
                } else {
                    EXPECT_EQ(before.start, -1);
                }
                if (at.end < length) {
                    EXPECT_EQ(after.start, at.end);
                    EXPECT_LT(after.start, after.end);
                } else {
                    EXPECT_EQ(after.start, -1);
                }
            }
        }
    }
}

// The word at the end of an address is its last word; a character past the end is none.
TEST(TextBoundary, TheEndOfAnAddress) {
    const LineBoundaryText text(QStringLiteral("ivanov@firma.ru"));
    // The text is 15 units long, so offset 15 is behind the last letter. The word is still "ru",
    // at 13 to 15.
    const Asked word = Ask(text, 15, QAccessible::WordBoundary, PieceWhere::At);
    EXPECT_EQ(word.text, "ru");
    EXPECT_EQ(word.start, 13);
    const Asked ended = Ask(text, -1, QAccessible::WordBoundary, PieceWhere::At);
    EXPECT_EQ(ended.text, "ru");
    EXPECT_EQ(Ask(text, 13, QAccessible::WordBoundary, PieceWhere::Before).text, ".");
    const Asked character = Ask(text, 15, QAccessible::CharBoundary, PieceWhere::At);
    EXPECT_EQ(character.text, "");
    // The empty piece starts at 15 and not at -1, which tells the end of the text from an offset
    // outside it.
    EXPECT_EQ(character.start, 15);
    EXPECT_EQ(Ask(text, 15, QAccessible::CharBoundary, PieceWhere::Before).text, "u");
    EXPECT_EQ(Ask(text, 15, QAccessible::LineBoundary, PieceWhere::At).text, "ivanov@firma.ru");
}

// A character beyond the basic plane is one character, from either of its halves.
TEST(TextBoundary, ASurrogatePairIsOneCharacter) {
    const LineBoundaryText text(QString::fromUtf8("a\xF0\x9F\x98\x80z"));
    // The pair takes units 1 and 2, and "z" is unit 3. From offset 2, its second half, the answer
    // must step back to 1, or half a character would be handed out.
    for (const int offset : {1, 2}) {
        const Asked at = Ask(text, offset, QAccessible::CharBoundary, PieceWhere::At);
        EXPECT_EQ(at.start, 1);
        EXPECT_EQ(at.end, 3);
    }
    EXPECT_EQ(Ask(text, 3, QAccessible::CharBoundary, PieceWhere::Before).start, 1);
}

}  // namespace
