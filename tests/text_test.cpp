// The code page, the widget boundary and the line-list rules.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "Classes.h"
#include "Controls.h"
#include "Memo.h"
#include "QtText.h"

namespace {

// Checks how text held as Windows-1251 bytes crosses to Unicode and UTF-8 and back, and how it is
// cut into lines. The CodePage tests send bytes and characters both ways, and fix what happens to
// those the code page lacks. The LineList tests run one table of cases through a string list and a
// memo, so the two must agree on what a line is. The memo is also held to how it joins its lines
// again and how it reads a very long one.
std::string AllBytes() {
    std::string all;
    // The counter is an int because an unsigned char could never reach 256 and the loop would not
    // end. Byte 0 is in the string too, so its length must come from the std::string and not from
    // a terminator.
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
    // 0x98 has no character in Windows-1251. It is paired with the control character of the same
    // number, so that this byte also has a way back.
    for (const Row row :
         {Row{0x41, u'A'}, Row{0xC0, u'А'}, Row{0xFF, u'я'}, Row{0xA8, u'Ё'}, Row{0xB8, u'ё'},
          Row{0x88, u'€'}, Row{0xB9, u'№'}, Row{0xA0, 0x00A0}, Row{0x98, 0x0098}}) {
        EXPECT_EQ(cp1251::ToUnicode(row.byte), row.unicode) << int(row.byte);
        EXPECT_EQ(cp1251::ByteOf(row.unicode), row.byte) << int(row.byte);
    }
    // -1 means the code page has no such character. The result must be wider than a byte, since
    // 0xFF is the letter я.
    EXPECT_EQ(cp1251::ByteOf(u'ä'), -1);
}

TEST(CodePage, SourceLiteralsBecomeWindows1251) {
    EXPECT_EQ("Привет!"_w.Bytes(), "\xCF\xF0\xE8\xE2\xE5\xF2\x21");
    // The escape is the Cyrillic У, which looks like a Latin Y but must become the single byte D3.
    EXPECT_EQ("KOM\u0423:"_w.Bytes(), "KOM\xD3:");
}

TEST(CodePage, UnrepresentableCharactersBecomeQuestionMarks) {
    QString text = QStringLiteral("a\u00e4b\U0001F600c");
    // The text is changed in place, and true tells that something was replaced. The last replaced
    // character is two UTF-16 units, yet it leaves one question mark and not two.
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
    // The first is good UTF-8 for a character outside the code page. The others are not UTF-8: a
    // byte that never occurs, an overlong zero, and a lead byte with nothing after it. A path is
    // refused here and not given question marks, which would name another file.
    for (const char* bad : {"/tmp/\xE4\xB8\xAD", "/tmp/\xFF", "/tmp/\xC0\x80", "/tmp/\xD0"}) {
        EXPECT_FALSE(cp1251::FromUtf8(bad, back)) << bad;
    }
}

struct LineCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
};

// CR LF is one break, and a lone CR or LF is one as well, so LF CR makes two. A break ends a line
// and does not open another: "Hello\r\n\r\n" is "Hello" and one empty line, not two.
const std::vector<LineCase>& LineCases() {
    static const std::vector<LineCase> cases = {
        {"Empty", "", {}},
        {"OneLine", "Hello", {"Hello"}},
        {"ClosingBreakNotCounted", "Hello\r\n", {"Hello"}},
        {"TwoClosingBreaks", "Hello\r\n\r\n", {"Hello", ""}},
        {"BlankInMiddle", "a\r\n\r\nb", {"a", "", "b"}},
        {"OnlyABreak", "\r\n", {""}},
        {"LoneLfAndCr", "a\nb\rc", {"a", "b", "c"}},
        {"LfThenCrIsTwoBreaks", "a\n\rb", {"a", "", "b"}},
        {"BlanksKept", "  a \r\n\t", {"  a ", "\t"}},
    };
    return cases;
}

TEST(LineList, StringListFollowsTheRules) {
    for (const LineCase& c : LineCases()) {
        TStringList list;
        list.SetText(Text(c.text));
        ASSERT_EQ(list.Count(), static_cast<int>(c.lines.size())) << c.name;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(list.Strings(static_cast<int>(i)).Bytes(), c.lines[i]) << c.name;
        }
        // The index one past the last line gives empty text and no failure.
        EXPECT_EQ(list.Strings(list.Count()), Text()) << c.name;
    }
}

TEST(LineList, MemoFollowsTheRulesAndJoinsWithCrLf) {
    TComponent owner(nullptr);
    auto* memo = new TMemo(&owner);
    for (const LineCase& c : LineCases()) {
        // One memo serves all the cases, so each call must replace the whole text of the case
        // before.
        memo->SetTextQuietly(Text(c.text));
        const TStrings& lines = memo->Lines();
        ASSERT_EQ(lines.Count(), static_cast<int>(c.lines.size())) << c.name;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(lines.Strings(static_cast<int>(i)).Bytes(), c.lines[i]) << c.name;
        }
        EXPECT_EQ(lines.Strings(lines.Count()), Text()) << c.name;
        std::string expected;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            expected += (i ? "\r\n" : "") + c.lines[i];
        }
        // The line list does not tell whether the text ended in a break, so that is read from the
        // source. For "\r\n" the only line is empty, the join gives "", and this adds the break
        // the memo must keep.
        if (!c.text.empty() && (c.text.back() == '\r' || c.text.back() == '\n')) {
            expected += "\r\n";
        }
        EXPECT_EQ(lines.GetText().Bytes(), expected) << c.name;
        EXPECT_EQ(memo->GetTextLen(), static_cast<int>(expected.size())) << c.name;
    }
    memo->SetTextQuietly(Text("a\nb\r\n"));
    EXPECT_EQ(memo->Lines().GetText().Bytes(), "a\r\nb\r\n");
}

TEST(LineList, MemoLineReadGivesAtMost4096Characters) {
    TComponent owner(nullptr);
    auto* memo = new TMemo(&owner);
    const std::string longLine(5000, 'x');
    memo->SetTextQuietly(Text(longLine + "\r\nshort"));
    // The 904 characters beyond the limit are dropped from this reading. They do not move into the
    // next line, which is still "short".
    EXPECT_EQ(memo->Lines().Strings(0).Bytes(), std::string(4096, 'x'));
    EXPECT_EQ(memo->Lines().Strings(1).Bytes(), "short");
    // The whole text is never cut.
    EXPECT_EQ(memo->Lines().GetText().Length(), 5000 + 2 + 5);
    EXPECT_EQ(memo->GetTextLen(), 5000 + 2 + 5);
}

TEST(LineList, EveryByteButBreaksSurvivesAMemo) {
    TComponent owner(nullptr);
    auto* memo = new TMemo(&owner);
    std::string bytes;
    // Zero, CR and LF are left out, which leaves 253 bytes. That is one line, and short enough not
    // to meet the 4096 limit on reading a line.
    for (int b = 1; b < 256; ++b) {
        if (b != '\r' && b != '\n') {
            bytes += static_cast<char>(b);
        }
    }
    memo->SetTextQuietly(Text(bytes));
    EXPECT_EQ(memo->Lines().GetText().Bytes(), bytes);
    EXPECT_EQ(memo->Lines().Strings(0).Bytes(), bytes);
}

}  // namespace
