// Text: the class library's 8-bit string. Every text the program carries is in code page
// Windows-1251; lengths count bytes and files receive the bytes unchanged. The code page's
// table is below; texts are converted with it only at the widget boundary (QtText.h) and for
// the program's own texts written in UTF-8 (_w), so a Text itself never changes encoding.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "Utf8.h"

class Text {
  public:
    Text() = default;
    // Takes the bytes as they are: the caller already holds Windows-1251 (or ASCII).
    Text(const char* bytes) : bytes_(bytes ? bytes : "") {}
    Text(const char* bytes, std::size_t length) : bytes_(bytes, length) {}
    explicit Text(std::string bytes) : bytes_(std::move(bytes)) {}
    explicit Text(std::string_view bytes) : bytes_(bytes) {}

    int Length() const { return static_cast<int>(bytes_.size()); }
    bool IsEmpty() const { return bytes_.empty(); }
    // An empty Text passed where a character string is needed is the empty string, never null.
    const char* c_str() const { return bytes_.c_str(); }
    const std::string& Bytes() const { return bytes_; }
    std::string& Bytes() { return bytes_; }
    std::string_view View() const { return bytes_; }

    Text& operator+=(const Text& other) {
        bytes_ += other.bytes_;
        return *this;
    }
    friend Text operator+(Text a, const Text& b) { return a += b; }
    friend Text operator+(Text a, const char* b) { return a += Text(b); }
    friend Text operator+(const char* a, const Text& b) { return Text(a) += b; }
    friend bool operator==(const Text&, const Text&) = default;
    friend auto operator<=>(const Text&, const Text&) = default;

  private:
    std::string bytes_;
};

Text IntToStr(long long value);

// Shown as UTF-8, so a failure message of a test or a log line reads as the text does.
std::ostream& operator<<(std::ostream& out, const Text& text);

namespace cp1251 {

// Unicode code point of each byte 0x80..0xFF; the unassigned 0x98 maps to U+0098 so that
// all 256 bytes map one to one.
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

}  // namespace cp1251

// "Привет!"_w: the program's own texts, written in UTF-8 in the sources, as Windows-1251.
template <cp1251::Literal L>
Text operator""_w() {
    return Text(L.bytes, L.length);
}

// Whether every byte is ASCII, which the code page and UTF-8 spell alike.
bool IsAscii(std::string_view bytes);

// The code points of a UTF-8 text, or false when it is not UTF-8 (overlong forms, surrogates
// and code points past U+10FFFF included, so that one text has one spelling).
bool DecodeUtf8(std::string_view utf8, std::u32string* out = nullptr);

namespace cp1251 {

int ByteOfNonAscii(char16_t unit);

// The byte for a UTF-16 unit, or -1 when it is not representable (surrogates never are).
// Inline for ASCII: whole texts of many megabytes pass through here.
inline int ByteOf(char16_t unit) {
    return unit < 0x80 ? int(unit) : ByteOfNonAscii(unit);
}

// File names on this platform are UTF-8; a path Text reaches the system through these.
std::string ToUtf8(std::string_view bytes);
// False when the UTF-8 text holds a character outside the code page, or is not UTF-8.
bool FromUtf8(std::string_view utf8, std::string& out);

}  // namespace cp1251
