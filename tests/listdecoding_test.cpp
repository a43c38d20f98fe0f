// How a list file's bytes are decided and decoded: UTF-8 from this desktop's programs, in any
// language, Windows-1251 from Windows, ASCII from both; and the bytes a box's save writes back.
#include <string>

#include <gtest/gtest.h>

#include "ListFile.h"
#include "ListFileRows.h"
#include "TestFiles.h"

namespace {

// The decision and the decoding alone, and the bytes a box's save writes back into a new
// file, from its kept copy in the code page and from its UTF-8 alone.
TEST(ListEncoding, EachFileDecodesAndEncodesBack) {
    const TempDir folder;
    for (const FileRow& row : Files()) {
        SCOPED_TRACE(row.name);
        const ListFileText file = DecodeListFile(row.file);
        EXPECT_EQ(Text(ListText(file.whole)), row.text);
        EXPECT_EQ(file.encoding, row.encoding);
        EXPECT_EQ(file.replaced, row.replaced);
        if (!file.utf8.empty()) {
            EXPECT_EQ(file.utf8, U(row.text));
        }
        const std::string utf8 = U(row.text);
        for (const bool kept : {true, false}) {
            const std::string saved = folder / (std::string(row.name) + (kept ? ".kept" : ".utf8"));
            ListFileOrigin origin;
            origin.Took(file);
            origin.Save(Text(saved),
                        {utf8, row.text.Bytes().size(), kept ? &row.text.Bytes() : nullptr});
            EXPECT_EQ(ReadBytes(saved), row.saved) << (kept ? "kept copy" : "UTF-8 alone");
        }
    }
}

// Ordinary Russian text in Windows-1251 is no valid UTF-8: its letters are bytes from 0xC0
// up, each a UTF-8 lead byte that wants a continuation byte (0x80..0xBF) after it, and a
// letter, a blank or a punctuation mark never is one. Only a capital from В to Я before Ё or ё
// (0xA8, 0xB8) is. Its UTF-8 is a Latin, Greek or Cyrillic letter up to Ф before Ё (U+0528),
// text as much as any, and the file reads as UTF-8; from Ф before ё (U+0538) on it is a letter
// of Armenian to NKo, and the file reads in the code page.
TEST(ListEncoding, Windows1251RussianIsNotUtf8) {
    const Text texts[] = {
        "Уважаемые коллеги!"_w,
        "кузнецов@пример.рф"_w,
        "Ёлка, ёж и щётка — всё «в кавычках» №5."_w,
        "В И С К Я"_w,
        "ВСЕ ЗАГЛАВНЫЕ БУКВЫ"_w,
        "Съешь же ещё этих мягких французских булок, да выпей чаю."_w,
        "СЪЕШЬ ЖЕ ЕЩЁ ЭТИХ МЯГКИХ ФРАНЦУЗСКИХ БУЛОК, ДА ВЫПЕЙ ЧАЮ."_w,
        "a@b.cd — Иванов И.И., тел. +7 (495) 123-45-67"_w,
    };
    for (const Text& text : texts) {
        EXPECT_EQ(DecodeListFile(text.Bytes()).encoding, ListEncoding::kCodePage) << text;
    }
    // Every pair of Russian letters, each case.
    std::string letters = "Ёё"_w.Bytes();
    for (int b = 0xC0; b <= 0xFF; ++b) {
        letters += static_cast<char>(b);
    }
    int utf8 = 0;
    for (const char first : letters) {
        for (const char second : letters) {
            const std::string pair{first, second};
            const bool decoded = DecodeListFile(pair).encoding != ListEncoding::kCodePage;
            const unsigned char a = static_cast<unsigned char>(first);
            const unsigned char b = static_cast<unsigned char>(second);
            const bool yo = b == 0xA8 || b == 0xB8;
            EXPECT_EQ(decoded, yo && a >= 0xC2 && (a <= 0xD3 || (a == 0xD4 && b == 0xA8)))
                << Text(pair);
            utf8 += decoded;
        }
    }
    EXPECT_EQ(utf8, 18 * 2 + 1);
}

// Real Russian text is read right in both encodings; Windows-1251 that forms UTF-8 by chance
// is read in the code page where its UTF-8 reading is plainly not text, and as UTF-8
// otherwise, as any valid UTF-8 is.
TEST(ListEncoding, TextThatIsBothIsReadAsWhatItMostLikelyIs) {
    const Text russian[] = {
        "Съешь же ещё этих мягких французских булок, да выпей чаю.\r\nВ\u00A0лесу родилась ёлочка."_w,
        "Иванов Иван Иванович\r\nПётр Ёлкин\r\nСЕМЁНОВА А. Ю.\r\n"_w,
        "г. Москва, ул. Льва Толстого, д. 16, кв. 5\r\n«ООО „Вектор“» — офис №\u00A012\r\n"_w,
        "кузнецов@пример.рф\r\nа@б.рф\r\n"_w,
    };
    for (const Text& text : russian) {
        EXPECT_EQ(DecodeListFile(text.Bytes()).encoding, ListEncoding::kCodePage) << text;
        const ListFileText utf8 = DecodeListFile(U(text));
        EXPECT_EQ(utf8.encoding, ListEncoding::kUtf8) << text;
        EXPECT_EQ(ListText(utf8.whole), text.Bytes());
    }
    const struct {
        const char* name;
        std::string file;
        ListEncoding encoding;
    } rows[] = {
        // In the code page, a capital before punctuation whose UTF-8 is a C1 control (В and
        // the ellipsis, В and a quote) or a letter of Armenian (Х№), Arabic (Ш«, Щ—) or NKo
        // (Я»).
        {"C1Ellipsis", "a@b.cd\r\nВ…\r\n"_w.Bytes(), ListEncoding::kCodePage},
        {"C1Quote", "В“ x"_w.Bytes(), ListEncoding::kCodePage},
        {"Armenian", "Х№ 5"_w.Bytes(), ListEncoding::kCodePage},
        {"Arabic", "Ш« Щ—"_w.Bytes(), ListEncoding::kCodePage},
        {"NKo", "x Я»"_w.Bytes(), ListEncoding::kCodePage},
        // Not valid UTF-8: the quote before the capital.
        {"CapitalsBeforeQuotes", "x «Я» Ж»"_w.Bytes(), ListEncoding::kCodePage},
        // Valid UTF-8 that is text: the capital's two bytes read as one character, as an
        // editor here reads them ("В" and a no-break space are U+00A0, "Пё" U+03F8).
        {"CapitalAndNoBreakSpace", "a@b.cd\r\nВ\u00A0e@f.gh\r\n"_w.Bytes(), ListEncoding::kUtf8},
        {"CapitalAndSmallYo", "Пё"_w.Bytes(), ListEncoding::kUtf8},
        {"NoBreakSpaceAfterAWord", "John\u00A0Smith <js@b.cd>\r\n10\u00A0kg", ListEncoding::kUtf8},
        {"QuotesAroundAWord", "\u00ABquoted\u00BB", ListEncoding::kUtf8},
        {"Accents", "na\u00EFve caf\u00E9, Gr\u00F6\u00DFe, \u00C0 bient\u00F4t",
         ListEncoding::kUtf8},
        {"DashAndNumberSign", "a \u2014 b, \u2116 5", ListEncoding::kUtf8},
        {"Emoji", "\U0001F600", ListEncoding::kUtf8},
        {"CyrillicInUtf8", "\u0448", ListEncoding::kUtf8},
        {"CyrillicSupplement", "\u0528", ListEncoding::kUtf8},
        // The edges of what is plainly not text.
        {"AfterC1", "\u00A0", ListEncoding::kUtf8},
        {"BeforeArmenian", "\u052F", ListEncoding::kUtf8},
        {"FirstC1", "\u0080", ListEncoding::kCodePage},
        {"LastC1", "\u009F", ListEncoding::kCodePage},
        {"FirstArmenian", "\u0530", ListEncoding::kCodePage},
        {"LastNKo", "\u07FF", ListEncoding::kCodePage},
        {"Samaritan", "\u0800", ListEncoding::kUtf8},
        {"HebrewAfterText", "\u00ABquoted\u00BB \u05D0", ListEncoding::kCodePage},
    };
    for (const auto& row : rows) {
        const ListFileText file = DecodeListFile(row.file);
        EXPECT_EQ(file.encoding, row.encoding) << row.name;
        if (row.encoding == ListEncoding::kCodePage) {
            // Byte for byte: every letter is there, and nothing was replaced.
            EXPECT_EQ(file.whole, row.file) << row.name;
            EXPECT_EQ(file.replaced, 0u) << row.name;
        }
    }
}

// UTF-8 lines in the languages of a Russian office's correspondence, each with the text a box
// holds of it: a character Windows-1251 lacks is "?", and counted for the notice.
TEST(ListEncoding, Utf8InAnyLanguageIsUtf8) {
    const struct {
        const char* name;
        std::string file;
        Text text;
        std::size_t replaced;
    } rows[] = {
        {"Italian", "Questo è un test, perché no? Città", "Questo ? un test, perch? no? Citt?"_w,
         3},
        {"French", "«\u00A0Bonjour\u00A0», déjà vu — à bientôt, Noël",
         "«\u00A0Bonjour\u00A0», d?j? vu — ? bient?t, No?l"_w, 5},
        {"German", "„Grüße“ aus Köln – Straße 5", "„Gr??e“ aus K?ln – Stra?e 5"_w, 4},
        {"Spanish", "¿Qué tal? ¡Mañana, señor!", "?Qu? tal? ?Ma?ana, se?or!"_w, 5},
        {"Ukrainian", "Їжак і ґава: «Це є тест», Київ", "Їжак і ґава: «Це є тест», Київ"_w, 0},
        {"Guillemets", "« Hello »", "« Hello »"_w, 0},
        {"Dashes", "a – b — c", "a – b — c"_w, 0},
        {"NumberSign", "Order № 12, invoice №7", "Order № 12, invoice №7"_w, 0},
        {"Emoji", "Thanks 👍🙂 ok", "Thanks ?? ok"_w, 2},
        {"RussianWithEverything", "Счёт №\u00A05 — «оплачен» 👍, café",
         "Счёт №\u00A05 — «оплачен» ?, caf?"_w, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ListFileText file = DecodeListFile(row.file + "\r\n");
        EXPECT_EQ(file.encoding, ListEncoding::kUtf8);
        EXPECT_EQ(Text(ListText(file.whole)), row.text + "\r\n"_w);
        EXPECT_EQ(file.replaced, row.replaced);
    }
}

}  // namespace
