// The code page, Windows-1251, and UTF-8: the one table and the conversions every layer uses.
// - All 256 bytes map one to one (the unassigned 0x98 to U+0098), so every byte survives.
// - To UTF-8 always succeeds; from UTF-8 either refuses a text with a character the code page
//   lacks (FromUtf8) or puts "?" in its place and counts it (AppendFromUtf8).
// - No Qt: the file kit, the fuzz targets and the widget boundary (QtText.h) share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "Utf8.h"

namespace cp1251 {

// Unicode code point of each byte 0x80..0xFF.
inline constexpr char16_t kHighHalf[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

constexpr char16_t ToUnicode(unsigned char byte) {
    return byte < 0x80 ? char16_t(byte) : kHighHalf[byte - 0x80];
}

// The byte for a code point, or -1 when Windows-1251 cannot represent it.
constexpr int FromUnicode(char32_t code) {
    if (code < 0x80) {
        return int(code);
    }
    if (code >= 0x0410 && code <= 0x044F) {
        return int(code - 0x0410 + 0xC0);
    }
    for (int i = 0; i < 64; ++i) {
        if (kHighHalf[i] == code) {
            return 0x80 + i;
        }
    }
    return -1;
}

// A source literal written in UTF-8, converted to Windows-1251 while compiling; a character
// the code page cannot hold stops the build.
template <std::size_t N>
struct Literal {
    char bytes[N] = {};
    std::size_t length = 0;

    consteval Literal(const char (&source)[N]) {
        // The last byte is the literal's terminating zero.
        for (const char* p = source; p < source + N - 1;) {
            const utf8::Decoded c = utf8::DecodeOne(p, source + N - 1);
            if (c.code == utf8::kNotUtf8) {
                throw "not UTF-8";
            }
            const int byte = FromUnicode(c.code);
            if (byte < 0) {
                throw "character outside Windows-1251";
            }
            bytes[length++] = static_cast<char>(byte);
            p += c.length;
        }
    }
};

int ByteOfNonAscii(char16_t unit);

// The byte for a UTF-16 unit, or -1 when it is not representable (surrogates never are).
// Inline for ASCII: whole texts of many megabytes pass through here.
inline int ByteOf(char16_t unit) {
    return unit < 0x80 ? int(unit) : ByteOfNonAscii(unit);
}

// Code-page `bytes` in UTF-8. File names on this platform are UTF-8, and so is the text of
// the multi-line boxes' editing component.
std::string ToUtf8(std::string_view bytes);

// UTF-8 `utf8` in the code page; false, with `out` empty, when it holds a character outside
// the code page or is not UTF-8.
bool FromUtf8(std::string_view utf8, std::string& out);

// Appends UTF-8 `utf8` to `out` in the code page, a character the code page lacks and a byte
// that starts no UTF-8 character each as one "?"; returns how many "?" stand for those.
std::size_t AppendFromUtf8(std::string_view utf8, std::string& out);

}  // namespace cp1251
