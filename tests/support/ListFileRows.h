// List files in the encodings of this desktop, each with the text a box holds of it and the
// bytes a save of that text writes back: the decoder's tests and the window's share them.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "ListFile.h"
#include "Text.h"

// UTF-8 of code-page text.
inline std::string U(const Text& text) {
    return cp1251::ToUtf8(text.View());
}

inline const std::string kMark = "\xEF\xBB\xBF";
inline const Text kLetter = "Уважаемые коллеги!\r\nкузнецов@пример.рф\r\n"_w;
inline const Text kLetterLf = "Уважаемые коллеги!\nкузнецов@пример.рф\n"_w;

struct FileRow {
    const char* name;
    std::string file;
    Text text;  // as the box holds it
    ListEncoding encoding;
    std::size_t replaced;
    std::string saved;  // what a save of the loaded text writes
};

// Names the row in test output in place of its bytes.
inline void PrintTo(const FileRow& row, std::ostream* out) {
    *out << row.name;
}

inline const std::vector<FileRow>& Files() {
    static const std::vector<FileRow> rows = [] {
        const std::string mixed = U("Привет, "_w) + "мир"_w.Bytes() + "\r\n";
        const std::string invalid = U("Привет"_w) + "\xC3\x28\r\n";
        const std::string zero = U("Привет"_w) + std::string(1, '\0') + U("хвост"_w);
        return std::vector<FileRow>{
            {"Utf8WithMarkCrLf", kMark + U(kLetter), kLetter, ListEncoding::kUtf8WithMark, 0,
             kMark + U(kLetter)},
            {"Utf8WithMarkLf", kMark + U(kLetterLf), kLetter, ListEncoding::kUtf8WithMark, 0,
             kMark + U(kLetter)},
            {"Utf8CrLf", U(kLetter), kLetter, ListEncoding::kUtf8, 0, U(kLetter)},
            {"Utf8Lf", U(kLetterLf), kLetter, ListEncoding::kUtf8, 0, U(kLetter)},
            {"Windows1251", kLetter.Bytes(), kLetter, ListEncoding::kCodePage, 0, kLetter.Bytes()},
            {"Windows1251Lf", kLetterLf.Bytes(), kLetter, ListEncoding::kCodePage, 0,
             kLetter.Bytes()},
            {"MixedIsReadByteForByte", mixed, Text(mixed), ListEncoding::kCodePage, 0, mixed},
            {"Emoji", "Привет 😀, мир 👋\r\n", "Привет ?, мир ?\r\n"_w, ListEncoding::kUtf8, 2,
             U("Привет ?, мир ?\r\n"_w)},
            {"Guillemets", "« Hello »\r\n", "« Hello »\r\n"_w, ListEncoding::kUtf8, 0,
             "« Hello »\r\n"},
            {"Italian", "Questo è un test\r\n", "Questo ? un test\r\n"_w, ListEncoding::kUtf8, 1,
             "Questo ? un test\r\n"},
            {"InvalidUtf8", invalid, Text(invalid), ListEncoding::kCodePage, 0, invalid},
            {"AsciiOnly", "a@b.cd\r\ne@f.gh", "a@b.cd\r\ne@f.gh", ListEncoding::kNone, 0,
             "a@b.cd\r\ne@f.gh"},
            {"ZeroByte", zero, "Привет"_w, ListEncoding::kUtf8, 0, U("Привет"_w)},
        };
    }();
    return rows;
}
