// The line-list rules, in the class library's string list and in a multi-line box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Classes.h"
#include "Controls.h"
#include "Memo.h"

namespace {

// Runs one table of texts, each paired with the lines it must split into, through a TStringList
// and then a TMemo, so both are held to the same splitting. CR, LF and CR LF each end a line, and
// a break at the very end closes the last line instead of opening an empty one. Two further tests
// pin down the memo's cut when a single line is read and the bytes it must carry unchanged.
struct LineCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
};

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
        // An index one past the last line reads as empty text.
        EXPECT_EQ(list.Strings(list.Count()), Text()) << c.name;
    }
}

TEST(LineList, MemoFollowsTheRulesAndJoinsWithCrLf) {
    TComponent owner(nullptr);
    auto* memo = new TMemo(&owner);
    for (const LineCase& c : LineCases()) {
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
        // The lines alone can't tell "Hello" from "Hello\r\n", so the source text decides whether
        // the join ends in a break. For "\r\n" the one empty line adds nothing above, and this
        // gives "\r\n".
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
    // Zero is left out, and with CR and LF skipped 253 bytes remain: a single line, well under the
    // 4096 limit on a line read.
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
