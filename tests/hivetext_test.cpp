// The registry hive's text: what the writer spells and refuses, and what the parser reads. The
// texts the parser refuses are in hivestore_test.cpp, where each is also put in place as a hive.
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HiveTesting.h"
#include "HiveText.h"
#include "Text.h"

namespace {

using namespace hivetesting;

// Pairs a value with the text of its own entry, without the key line above it or the line break
// after it. Both the spelling test and the order test draw on these rows, so a new row is covered
// by both.
struct ValueForm {
    const char* why;
    Value value;
    std::string text;  // as the file spells the value
};

// The table is built on the first call and then shared by reference, so callers must not need to
// change it. Value names have to differ by more than case: the order test puts all the rows under
// one key, and the writer refuses a key with two names that differ only in case.
const std::vector<ValueForm>& ValueForms() {
    // A string gets the quoted form when its data ends in exactly one zero and holds no other zero
    // or line break; otherwise it is spelled as hex(1), which keeps the raw bytes. Likewise dword:
    // needs exactly four bytes, and data of 2 or 8 bytes falls back to hex(4). The number in the
    // brackets is the type in hexadecimal, so REG_QWORD, which is 11, becomes hex(b). Bytes()
    // keeps zeros inside a literal, where a plain conversion to a string would stop at the first
    // one.
    static const std::vector<ValueForm> forms = {
        {"plain string", Sz("Plain", "Hello"), "\"Plain\"=\"Hello\""},
        {"quotes, backslashes and Cyrillic, in UTF-8", Sz(W("Qu\"o\\te"_w), W("C:\\Путь \"x\""_w)),
         "\"Qu\\\"o\\\\te\"=\"C:\\\\Путь \\\"x\\\"\""},
        {"empty string", Sz("Empty", ""), "\"Empty\"=\"\""},
        {"bytes 0x98 and 0xA0 of the code page", Sz("Odd", "\x98\xA0"),
         "\"Odd\"=\"\xC2\x98\xC2\xA0\""},
        {"string without its terminating zero", Value{"Unterminated", REG_SZ, "ab"},
         "\"Unterminated\"=hex(1):61,62"},
        {"string with a zero inside", Value{"Inner", REG_SZ, Bytes("a\0b\0")},
         "\"Inner\"=hex(1):61,00,62,00"},
        {"string with a line break", Sz("Break", "a\nb"), "\"Break\"=hex(1):61,0a,62,00"},
        {"string with two terminating zeros", Value{"Twice", REG_SZ, Bytes("a\0\0")},
         "\"Twice\"=hex(1):61,00,00"},
        {"dword", Dword(kCounter, 42), "\"Oxa Brevolta v1.0\"=dword:0000002a"},
        {"largest dword", Dword("Max", 0xFFFFFFFF), "\"Max\"=dword:ffffffff"},
        {"dword of 2 bytes", Value{"Short", REG_DWORD, "\x01\x02"}, "\"Short\"=hex(4):01,02"},
        {"dword of 8 bytes", Value{"Long", REG_DWORD, Bytes("\1\0\0\0\0\0\0\0")},
         "\"Long\"=hex(4):01,00,00,00,00,00,00,00"},
        {"empty binary", Value{"Nothing", REG_BINARY, ""}, "\"Nothing\"=hex:"},
        {"binary", Value{"Blob", REG_BINARY, Bytes("\0\x7f\xff")}, "\"Blob\"=hex:00,7f,ff"},
        {"big-endian dword", Value{"Big", REG_DWORD_BIG_ENDIAN, Bytes("\0\0\0\1")},
         "\"Big\"=hex(5):00,00,00,01"},
        {"expandable string", Value{"Expand", REG_EXPAND_SZ, Bytes("%A%\0")},
         "\"Expand\"=hex(2):25,41,25,00"},
        {"string list", Value{"Multi", REG_MULTI_SZ, Bytes("a\0b\0\0")},
         "\"Multi\"=hex(7):61,00,62,00,00"},
        {"qword", Value{"Quad", REG_QWORD, Bytes("\x2a\0\0\0\0\0\0\0")},
         "\"Quad\"=hex(b):2a,00,00,00,00,00,00,00"},
        {"no type", Value{"None", REG_NONE, ""}, "\"None\"=hex(0):"},
        {"largest type number", Value{"Odd type", 0xFFFFFFFF, "\x01"},
         "\"Odd type\"=hex(ffffffff):01"},
        {"default value", Sz("", "default"), "@=\"default\""},
    };
    return forms;
}

TEST(HiveText, SpellsEveryValueTypeAndReadsItBack) {
    for (const ValueForm& form : ValueForms()) {
        SCOPED_TRACE(form.why);
        const Hive hive{{Key{"K", {form.value}}}};
        const auto text = reghive::WriteHive(hive, kMachine);
        ASSERT_TRUE(text) << text.Failure();
        // Comparing the whole text also pins down what surrounds the value: the root's name put
        // before the key path, and the blank line that closes the key.
        EXPECT_EQ(*text, Header() + "[HKEY_LOCAL_MACHINE\\K]\n" + form.text + "\n\n");
        const auto parsed = reghive::ParseHive(*text, kMachine);
        ASSERT_TRUE(parsed) << parsed.Failure();
        // Type and raw data must both survive. The unterminated "ab" has to come back as two
        // bytes, with no zero added by the parser.
        EXPECT_EQ(*parsed, hive);
    }
}

TEST(HiveText, KeepsKeysAndValuesInTheirOrder) {
    Hive hive;
    // The reference points into the vector, so the values are all added before the next push_back
    // on hive.keys, which may move the keys and leave it dangling.
    Key& app = hive.keys.emplace_back(Key{kAppKey, {}});
    for (const ValueForm& form : ValueForms()) {
        app.values.push_back(form.value);
    }
    // An empty path stands for the root itself. It comes second here, and "Software" comes after a
    // key below it, so a writer or parser that sorted keys or put parents first would fail the
    // comparison.
    hive.keys.push_back(Key{"", {Sz("At the root", "r")}});
    // Key and value names are UTF-8, while string data is in the code page, hence W() around the
    // data alone. The "]" inside the key name must not be taken for the end of the key line.
    hive.keys.push_back(Key{"Software\\Кириллица [1]", {Sz("Имя", W("Значение"_w))}});
    hive.keys.push_back(Key{"Software", {}});
    // 300 bytes do not fit on one line, so this value also takes the reader through a run of
    // continuation lines.
    hive.keys.push_back(Key{"Software\\Long", {Value{"Data", REG_BINARY, std::string(300, 'x')}}});

    const auto text = reghive::WriteHive(hive, kUser);
    ASSERT_TRUE(text) << text.Failure();
    const auto parsed = reghive::ParseHive(*text, kUser);
    ASSERT_TRUE(parsed) << parsed.Failure();
    EXPECT_EQ(*parsed, hive);
}

TEST(HiveText, WritesTheExportLayout) {
    const Hive hive{{
        Key{kAppKey, {Dword(kCounter, 3), Sz("", W("Привет"_w))}},
        Key{"", {}},
        Key{"Software\\Data", {Value{"Long", REG_BINARY, std::string(30, '\xab')}}},
    }};
    const auto text = reghive::WriteHive(hive, kMachine);
    ASSERT_TRUE(text) << text.Failure();
    // The first line of "Long" takes 22 bytes: 11 characters of name and prefix, 66 for the bytes
    // with their commas, and the backslash, 78 in all. The other eight follow after two spaces.
    // The root is spelled without a trailing backslash, a key without values still gets its blank
    // line, and the default value stays second, where the hive has it.
    EXPECT_EQ(*text,
              "Windows Registry Editor Version 5.00\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Velkor\\Applications]\n"
              "\"Oxa Brevolta v1.0\"=dword:00000003\n"
              "@=\"Привет\"\n"
              "\n"
              "[HKEY_LOCAL_MACHINE]\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Data]\n"
              "\"Long\"=hex:ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,\\\n"
              "  ab,ab,ab,ab,ab,ab,ab,ab\n"
              "\n");
}

TEST(HiveText, ReadsOtherSpellingsOfTheSameData) {
    // These spellings are accepted on reading but are not what the writer produces, so they are
    // not written back. Leading zeros do not count against a number's size: 0ffffffff has nine
    // digits yet still fits in 32 bits. A hex(4) value of one byte stays a REG_DWORD of one byte
    // and is not widened to four.
    const struct {
        const char* why;
        std::string line;
        Value value;
    } rows[] = {
        {"upper-case hex digits", "\"D\"=dword:0000ABCD", Dword("D", 0xABCD)},
        {"dword of one digit", "\"D\"=dword:0", Dword("D", 0)},
        {"dword of seven digits", "\"D\"=dword:fffffff", Dword("D", 0xFFFFFFF)},
        {"dword of nine digits", "\"D\"=dword:0ffffffff", Dword("D", 0xFFFFFFFF)},
        {"dword of sixteen digits", "\"D\"=dword:0000000000000029", Dword("D", 0x29)},
        {"type of nine digits", "\"T\"=hex(000000004):01", Value{"T", REG_DWORD, "\x01"}},
        {"binary as hex(3)", "\"B\"=hex(3):0A,0b", Value{"B", REG_BINARY, "\n\x0b"}},
        {"type with leading zeros", "\"T\"=hex(0004):01", Value{"T", REG_DWORD, "\x01"}},
        {"continuation with other indentation", "\"C\"=hex:01,\\\n02,\\\n      03",
         Value{"C", REG_BINARY, "\x01\x02\x03"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const auto parsed =
            reghive::ParseHive(Header() + "[HKEY_LOCAL_MACHINE\\K]\n" + row.line + "\n", kMachine);
        ASSERT_TRUE(parsed) << parsed.Failure();
        // The parentheses around the expected hive keep the macro from splitting it at the comma
        // inside the braces.
        EXPECT_EQ(*parsed, (Hive{{Key{"K", {row.value}}}}));
    }
}

// What a person's editor makes of a hive: each row is read as the hive below and written back
// in the canonical form, names the code page cannot hold included, and comments where they
// stood.
TEST(HiveText, ReadsWhatAnEditByHandMakes) {
    const std::string app = "[HKEY_LOCAL_MACHINE\\Software\\Velkor\\Applications]";
    const std::string other = "[HKEY_LOCAL_MACHINE\\Software\\Łódź Ω]";
    const std::string counter = "\"Oxa Brevolta v1.0\"=dword:00000029";
    // The name has characters that the code page lacks, while the data is text it can hold. Names
    // therefore have to pass through as UTF-8 without being converted.
    const std::string foreign = "\"Jürgen 😀\"=\"Привет\"";
    const std::string blob = "\"Blob\"=hex:01,02";
    const std::string canonical =
        Header() + app + "\n" + counter + "\n\n" + other + "\n" + foreign + "\n" + blob + "\n\n";
    const Hive hive{{
        Key{kAppKey, {Dword(kCounter, 41)}},
        Key{"Software\\Łódź Ω",
            {Sz("Jürgen 😀", W("Привет"_w)), Value{"Blob", REG_BINARY, "\x01\x02"}}},
    }};
    // After the insertion the CR stands at the found position and the LF right behind it, so the
    // search goes on two further. A smaller step would find the same LF again and never end.
    auto crlf = [](std::string text) {
        for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) {
            text.insert(at, "\r");
        }
        return text;
    };
    // Removes the comments and remarks at all three levels, so that rows with different comments
    // can be compared with the one hive above. The comments themselves are checked through the
    // written text.
    const auto withoutComments = [](Hive hive) {
        hive.comments.clear();
        hive.leading.clear();
        for (Key& key : hive.keys) {
            key.comments.clear();
            key.remark.clear();
            for (Value& value : key.values) {
                value.comments.clear();
                value.remark.clear();
            }
        }
        return hive;
    };
    // A comment line goes with the key or value that follows it, and a remark with the line it
    // ends. A commented-out key line opens no key. Blanks at the end of a comment are dropped, as
    // "; the end \t" shows, and a remark is written one space after its value or key. The blank
    // line between a comment and the key below it is not kept.
    const struct {
        const char* why;
        std::string text;
        std::string written = {};  // empty: the canonical text
    } rows[] = {
        {"as written", canonical},
        {"byte-order mark", "\xEF\xBB\xBF" + canonical},
        {"CR LF line ends", crlf(canonical)},
        {"comments",
         "Windows Registry Editor Version 5.00\n; counted by the program\n\n" + app + "\n;\n" +
             counter + "\n\n;" + other + "\n" + other + "\n; ;\n" + foreign + "\n" + blob +
             "\n; the end \t\n",
         Header() + "; counted by the program\n" + app + "\n;\n" + counter + "\n\n;" + other +
             "\n" + other + "\n; ;\n" + foreign + "\n" + blob + "\n\n; the end\n"},
        {"blanks after values and keys, no final line break, a short dword",
         Header() + app + " \n\"Oxa Brevolta v1.0\"=dword:29\t\n\n" + other + "\n" + foreign +
             "  \n\"Blob\"=hex:01,\\ \n  02 "},
        {"blank lines of spaces and tabs, indented values, a wide dword",
         Header() + "  \n" + app + "\n\t\"Oxa Brevolta v1.0\"=dword:000000000029\n \t \n" + other +
             "\n  " + foreign + "\n \t" + blob + "\n\t"},
        {"comments above the header, after keys and values, indented ones",
         "; exported\n \t; by hand\n" + Header() + "  " + app + "\t; the program's ] key\n" +
             counter + " ;launches ; all\n\n  " + other + "\n" + foreign +
             "  ; \"greeting\"\n  ; a blob\n\"Blob\"=hex:01,\\\n  02\t; two bytes\r\n",
         "; exported\n; by hand\n" + Header() + app + " ; the program's ] key\n" + counter +
             " ;launches ; all\n\n" + other + "\n" + foreign + " ; \"greeting\"\n; a blob\n" +
             blob + " ; two bytes\n\n"},
        {"all at once, as a Windows editor saves it",
         "\xEF\xBB\xBF" + crlf(Header() + "; by hand\n" + app + "\n" + counter + "\n" + other +
                               "\n" + foreign + "\n\"Blob\"=hex:01,\\\n  02\n"),
         Header() + "; by hand\n" + canonical.substr(Header().size())},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const auto parsed = reghive::ParseHive(row.text, kMachine);
        ASSERT_TRUE(parsed) << parsed.Failure();
        EXPECT_EQ(withoutComments(*parsed), hive);
        const auto written = reghive::WriteHive(*parsed, kMachine);
        ASSERT_TRUE(written) << written.Failure();
        // The written text shows what is normalised: byte-order mark, CR LF, indentation and short
        // or wide dwords all give way to the canonical spelling, while comments keep their places.
        EXPECT_EQ(*written, row.written.empty() ? canonical : row.written);
        const auto again = reghive::ParseHive(*written, kMachine);
        ASSERT_TRUE(again) << again.Failure();
        // This comparison includes the comments, so a comment attached to a different key or value
        // on the second reading fails here even though the bare data agrees.
        EXPECT_EQ(*again, *parsed);
    }
    // A name outside the code page is no spelling of a name of the program's.
    EXPECT_FALSE(reghive::SameName("J?rgen", "Jürgen"));
    // Case is ignored for the Cyrillic letters, which the code page holds. Letters such as "ł" and
    // "ź" match only in the same case, as the next line shows.
    EXPECT_TRUE(reghive::SameName("ŁÓDŹ ЁЛКА", "ŁÓDŹ ёлка"));
    EXPECT_FALSE(reghive::SameName("Łódź", "ŁÓDŹ"));
}

// The system's registry editor exports UTF-16LE with a byte-order mark and CR LF line ends:
// read as the same text, characters past the Basic Multilingual Plane included, and written
// back exactly so; a text that is no whole UTF-16 is refused at its line.
TEST(HiveText, ReadsAndWritesUtf16AsTheSystemsEditorExportsIt) {
    // Builds the expected bytes independently of the writer: the mark FF FE, then each character
    // with its low byte first, and a CR before each LF. The input must be valid UTF-8, or the
    // check inside fails the test.
    const auto utf16 = [](std::string_view utf8) {
        std::u32string codes;
        EXPECT_TRUE(DecodeUtf8(utf8, &codes));
        std::string out = "\xFF\xFE";
        const auto put = [&out](char32_t unit) {
            out += static_cast<char>(unit & 0xFF);
            out += static_cast<char>(unit >> 8);
        };
        for (const char32_t c : codes) {
            if (c == U'\n') {
                put(U'\r');
            }
            if (c >= 0x10000) {
                // A character past U+FFFF takes two units. For U+1F600 the offset is 0xF600: its
                // upper bits, 0x3D, give 0xD83D, and its low ten, 0x200, give 0xDE00.
                put(0xD800 + ((c - 0x10000) >> 10));
                put(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                put(c);
            }
        }
        return out;
    };
    const std::string text = Header() + "; Łódź\n[HKEY_LOCAL_MACHINE\\Software\\Jürgen 😀]\n" +
                             "\"Привет\"=dword:0000002a ; счёт\n\n";
    const auto parsed = reghive::ParseHive(utf16(text), kMachine);
    ASSERT_TRUE(parsed) << parsed.Failure();
    Hive expected{{Key{"Software\\Jürgen 😀", {Dword("Привет", 42)}, {"; Łódź"}}}};
    expected.keys[0].values[0].remark = "; счёт";
    // The hive remembers its encoding, and this flag is what makes the writer return UTF-16 below.
    // Without it the hives would differ even with equal keys.
    expected.utf16 = true;
    EXPECT_EQ(*parsed, expected);
    const auto written = reghive::WriteHive(*parsed, kMachine);
    ASSERT_TRUE(written) << written.Failure();
    EXPECT_EQ(*written, utf16(text));
    // Only the mark: an empty hive, which stays UTF-16.
    const auto empty = reghive::ParseHive("\xFF\xFE", kMachine);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->utf16);

    const struct {
        const char* why;
        std::string text;
        std::size_t line;
    } refused[] = {
        {"an odd byte at the end", utf16(Header()) + "x", 3},
        {"a lone low surrogate", utf16(Header() + "[") + std::string("\x00\xDC", 2), 3},
        {"a high surrogate without its low one",
         utf16(Header()) + std::string("\x00\xD8\x41\x00", 4), 3},
    };
    for (const auto& row : refused) {
        const auto failed = reghive::ParseHive(row.text, kMachine);
        ASSERT_FALSE(failed) << row.why;
        EXPECT_EQ(failed.Failure(),
                  (reghive::HiveFailure{reghive::HiveFault::kBadText, EBADMSG, row.line}))
            << row.why;
    }
}

// A file a person emptied, or made without a line, holds no keys yet; a text that has some
// bytes still needs its header.
TEST(HiveText, AnEmptyTextIsAnEmptyHive) {
    // A UTF-8 mark on its own leaves no trace in the hive, unlike the UTF-16 mark, which sets a
    // flag.
    for (const std::string text : {"", "\xEF\xBB\xBF"}) {
        const auto parsed = reghive::ParseHive(text, kMachine);
        ASSERT_TRUE(parsed) << parsed.Failure();
        EXPECT_EQ(*parsed, Hive{});
    }
    for (const std::string text : {"\n", " ", "\xEF\xBB\xBF\r\n"}) {
        EXPECT_FALSE(reghive::ParseHive(text, kMachine)) << text;
    }
}

TEST(HiveText, WriterRefusesWhatTheFormatCannotCarry) {
    // Written out, these hives would give a text that is refused or reads back as something else.
    // "A] ;B" would become [HKEY_LOCAL_MACHINE\A] ;B], which reads as the key "A" with the remark
    // ";B]". A comment ending in a blank would lose that blank on reading.
    const struct {
        const char* why;
        Hive hive;
    } rows[] = {
        {"empty part in a key path", Hive{{Key{"A\\\\B", {}}}}},
        {"key path ending in a backslash", Hive{{Key{"A\\", {}}}}},
        {"control character in a key name", Hive{{Key{"A\tB", {}}}}},
        {"line break in a value name", Hive{{Key{"A", {Sz("x\ny", "")}}}}},
        {"two values differing in case", Hive{{Key{"A", {Sz("name", ""), Sz("NAME", "")}}}}},
        {"two keys differing in case", Hive{{Key{"Ключ", {}}, Key{"КЛЮЧ", {}}}}},
        {"key name that is not UTF-8", Hive{{Key{"\xCA\xEB\xFE\xF7", {}}}}},
        {"value name that is not UTF-8", Hive{{Key{"A", {Sz("\xD1\xF7\xB8\xF2", "")}}}}},
        {"comment without its ';'", Hive{{Key{"A", {}, {"a note"}}}}},
        {"comment of two lines", Hive{{}, {"; a\n; b"}}},
        {"comment ending in a blank", Hive{{Key{"A", {Value{"v", REG_NONE, "", {"; a "}}}}}}},
        {"remark without its ';'", Hive{{Key{"A", {Value{"v", REG_NONE, "", {}, "a note"}}}}}},
        {"remark of two lines", Hive{{Key{"A", {}, {}, "; a\n; b"}}}},
        {"comment above the header without its ';'", Hive{{}, {}, {"a note"}}},
        {"key name that would end its line early", Hive{{Key{"A] ;B", {}}}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const auto text = reghive::WriteHive(row.hive, kMachine);
        // A failed ASSERT leaves the whole test, so later rows do not run; the trace above names
        // the row that stopped it.
        ASSERT_FALSE(text);
        EXPECT_EQ(text.Failure().kind, reghive::HiveFault::kUnwritable);
    }
}

// A refusal says at which line the text went wrong: a value's bytes continue on the next line.
TEST(HiveText, ARefusalNamesItsLine) {
    const std::string key = "[HKEY_LOCAL_MACHINE\\Software\\Velkor\\Applications]\n";
    const struct {
        const char* why;
        std::string text;
        std::size_t line;
    } rows[] = {
        {"other header", "REGEDIT4\n\n" + key, 1},
        {"bad value under a key", Header() + key + "\"x\"=dword:\n", 4},
        {"not UTF-8 in a later key", Header() + key + "\n[HKEY_LOCAL_MACHINE\\\xff]\n", 5},
        {"bad byte on a continued line", Header() + key + "\"x\"=hex:01,\\\n  zz\n", 5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const auto parsed = reghive::ParseHive(row.text, kMachine);
        ASSERT_FALSE(parsed);
        // The whole failure is compared, so the kind of fault and the error code must match along
        // with the line.
        EXPECT_EQ(parsed.Failure(),
                  (reghive::HiveFailure{reghive::HiveFault::kBadText, EBADMSG, row.line}));
    }
}

// REG_DWORD data is four bytes, least significant first; fewer bytes read as the low ones.
TEST(HiveText, DwordsAreFourLittleEndianBytes) {
    // Rows whose data has zeros go through Bytes() to keep their full four bytes. In 0x12345678
    // all four bytes differ, so any mistake in their order shows.
    const struct {
        std::uint32_t n;
        std::string data;
    } rows[] = {
        {0, Bytes("\0\0\0\0")},
        {0x2A, Bytes("*\0\0\0")},
        {0x12345678, "\x78\x56\x34\x12"},
        {0xFFFFFFFF, "\xFF\xFF\xFF\xFF"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(reghive::DwordData(row.n), row.data) << row.n;
        EXPECT_EQ(reghive::DwordOf(row.data), row.n) << row.n;
    }
    // The first byte is the lowest: 0x01 + 0x02 * 256 = 0x0201. Missing high bytes count as zero,
    // so empty data reads as 0.
    EXPECT_EQ(reghive::DwordOf("\x01\x02"), 0x0201u);
    EXPECT_EQ(reghive::DwordOf(""), 0u);
}

}  // namespace
