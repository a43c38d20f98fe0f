// The code page: its table, its conversions to and from UTF-8 with their policies for what does
// not fit, and the widget boundary.
#include <gtest/gtest.h>

#include <QSet>
#include <string>

#include "CodePage.h"
#include "QtText.h"

namespace {

// The counter is an int because an unsigned char would wrap from 255 to 0 and never end the loop.
// Byte 0 comes first, so the result has to travel with its length, not as a C string.
std::string AllBytes() {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    return all;
}

TEST(CodePage, EveryByteSurvivesTheWidgetBoundary) {
    const std::string all = AllBytes();
    const QString shown = ToQString(Text(all));
    ASSERT_EQ(shown.size(), 256);
    EXPECT_EQ(FromQString(shown).Bytes(), all);
    // One to one: no two bytes share a character.
    EXPECT_EQ(QSet<QChar>(shown.begin(), shown.end()).size(), 256);
}

TEST(CodePage, KnownCharacters) {
    struct Row {
        unsigned char byte;
        char16_t unicode;
    };
    // Byte 0x98 has no character in Windows-1251, so it maps to the control code of the same
    // number and still comes back as itself.
    for (const Row row :
         {Row{0x41, u'A'}, Row{0xC0, u'А'}, Row{0xFF, u'я'}, Row{0xA8, u'Ё'}, Row{0xB8, u'ё'},
          Row{0x88, u'€'}, Row{0xB9, u'№'}, Row{0xA0, 0x00A0}, Row{0x98, 0x0098}}) {
        EXPECT_EQ(cp1251::ToUnicode(row.byte), row.unicode) << int(row.byte);
        EXPECT_EQ(cp1251::ByteOf(row.unicode), row.byte) << int(row.byte);
    }
    // A character without a byte gives -1. The low byte of U+00E4 is 0xE4, which is "д" in this
    // code page, so cutting the code point down to a byte would pass for a match.
    EXPECT_EQ(cp1251::ByteOf(u'ä'), -1);
}

TEST(CodePage, SourceLiteralsBecomeWindows1251) {
    EXPECT_EQ("Привет!"_w.Bytes(), "\xCF\xF0\xE8\xE2\xE5\xF2\x21");
    // The capital У is U+0423, 0x13 past А at U+0410, so its byte is 0xC0 + 0x13 = 0xD3.
    EXPECT_EQ("KOM\u0423:"_w.Bytes(), "KOM\xD3:");
}

TEST(CodePage, UnrepresentableCharactersBecomeQuestionMarks) {
    // The emoji takes two UTF-16 units in a QString but must become one "?", so the text shrinks
    // from six units to five.
    QString text = QStringLiteral("a\u00e4b\U0001F600c");
    EXPECT_TRUE(MakeRepresentable(text));
    EXPECT_EQ(text, QStringLiteral("a?b?c"));
    EXPECT_EQ(FromQString(QStringLiteral("\u4e2d")).Bytes(), "?");
}

TEST(CodePage, SystemPathsAreUtf8) {
    const Text path("/home/\xCF\xE8\xF1\xFC\xEC\xE0");  // "Письма"
    EXPECT_EQ(cp1251::ToUtf8(path.View()), "/home/Письма");
    std::string back;
    ASSERT_TRUE(cp1251::FromUtf8("/home/Письма", back));
    EXPECT_EQ(back, path.Bytes());
    // In order: a well-formed character outside the code page, a byte that never occurs in UTF-8,
    // an overlong NUL, and a lead byte with nothing after it.
    for (const char* bad : {"/tmp/\xE4\xB8\xAD", "/tmp/\xFF", "/tmp/\xC0\x80", "/tmp/\xD0"}) {
        EXPECT_FALSE(cp1251::FromUtf8(bad, back)) << bad;
    }
}

// Every byte goes to UTF-8, as Qt writes it, and back through either policy.
TEST(CodePage, EveryByteSurvivesUtf8) {
    const std::string all = AllBytes();
    const std::string utf8 = cp1251::ToUtf8(all);
    EXPECT_EQ(utf8, ToQString(all).toStdString());
    std::string back;
    ASSERT_TRUE(cp1251::FromUtf8(utf8, back));
    EXPECT_EQ(back, all);
    // AppendFromUtf8 adds to what the string holds, so the result of FromUtf8 must go first.
    back.clear();
    EXPECT_EQ(cp1251::AppendFromUtf8(utf8, back), 0u);
    EXPECT_EQ(back, all);
    EXPECT_EQ(cp1251::ToUtf8(""), "");
}

// What does not fit: refused whole, or each character and each byte that starts none one "?",
// counted; ASCII on either side of a word of eight bytes is taken as it is.
TEST(CodePage, WhatDoesNotFitIsRefusedOrCounted) {
    const struct {
        const char* name;
        std::string utf8;
        std::string replaced;  // what AppendFromUtf8 appends
        std::size_t count;
    } rows[] = {
        {"Fits", "Жёлтый 12345678 €", "\xC6\xB8\xEB\xF2\xFB\xE9 12345678 \x88", 0},
        {"OutsideTheCodePage", "a\u00E4b\u4E2Dc", "a?b?c", 2},
        {"FourBytes", "\U0001F600\U0001F44B", "??", 2},
        {"StrayContinuation", "abcdefgh\x80ijklmnop", "abcdefgh?ijklmnop", 1},
        {"Overlong", "\xC0\xAF", "??", 2},
        {"CutShort", "abcdefg\xD0", "abcdefg?", 1},
        {"Surrogate", "\xED\xA0\x80", "???", 3},
        {"AfterAsciiWords", "0123456789abcdefЖ", "0123456789abcdef\xC6", 0},
    };
    for (const auto& row : rows) {
        // The "<" must survive, which shows that the call appends.
        std::string out = "<";
        EXPECT_EQ(cp1251::AppendFromUtf8(row.utf8, out), row.count) << row.name;
        EXPECT_EQ(out, "<" + row.replaced) << row.name;
        // A refusal must leave the string empty, neither "old" nor half converted.
        std::string refused = "old";
        EXPECT_EQ(cp1251::FromUtf8(row.utf8, refused), row.count == 0) << row.name;
        EXPECT_EQ(refused, row.count == 0 ? row.replaced : "") << row.name;
    }
}

TEST(CodePage, AsciiAndUtf8AreToldFromTheRest) {
    // Seven ASCII bytes put the lead byte of "Ж" last in the first eight-byte word and its
    // continuation in the next; eight put both in the second.
    const struct {
        std::string bytes;
        bool ascii;
        bool utf8;
    } rows[] = {
        {"", true, true},
        {"plain ASCII, longer than a word", true, true},
        {"seven..\xD0\x96", false, true},
        {"eight...\xD0\x96", false, true},
        {"fifteen bytes..\xFF", false, false},
        {"\xD0\x96 then ASCII for a while", false, true},
        {"\xCF\xF0\xE8\xE2\xE5\xF2", false, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(IsAscii(row.bytes), row.ascii) << row.bytes;
        bool nonAscii = false;
        EXPECT_EQ(IsUtf8(row.bytes, &nonAscii), row.utf8) << row.bytes;
        // The flag is compared only for valid UTF-8; its value after a failure is left open.
        if (row.utf8) {
            EXPECT_EQ(nonAscii, !row.ascii) << row.bytes;
        }
    }
}

}  // namespace
