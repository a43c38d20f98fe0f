// UTF-8: one character at a time both ways, runs of ASCII, and whole texts checked.
// - The character steps are what every decoder and encoder of the program takes, each around
//   them with its own policy for text that is not UTF-8 (refuse it, or put "?" in its place).
// - The character steps are constant expressions, so the compile-time literals use them too.
// - All inline, as whole texts of many megabytes pass through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace utf8 {

// What stands in place of a code point where the bytes are no UTF-8 character.
inline constexpr char32_t kNotUtf8 = 0xFFFFFFFF;

struct Decoded {
    char32_t code;       // the code point, or kNotUtf8
    std::size_t length;  // the bytes it takes: 1 to 4, and 1 for kNotUtf8
};

namespace detail {

constexpr bool InRange(const char* p, const char* end, unsigned char low, unsigned char high) {
    if (p >= end) {
        return false;
    }
    const unsigned char byte = static_cast<unsigned char>(*p);
    return byte >= low && byte <= high;
}

constexpr char32_t Bits(const char* p) {
    return static_cast<unsigned char>(*p) & 0x3F;
}

}  // namespace detail

// The character that starts at `p`, before `end` (p < end). Only the shortest form of a code
// point up to U+10FFFF that is no surrogate is a character, so one text has one spelling; a
// stray continuation byte, a sequence cut short or any other byte that starts no character is
// kNotUtf8 of one byte, and the next byte is where to go on.
constexpr Decoded DecodeOne(const char* p, const char* end) {
    const unsigned char lead = static_cast<unsigned char>(*p);
    if (lead < 0x80) {
        return {lead, 1};
    }
    if (lead < 0xC2) {
        return {kNotUtf8, 1};
    }
    if (lead < 0xE0) {
        if (!detail::InRange(p + 1, end, 0x80, 0xBF)) {
            return {kNotUtf8, 1};
        }
        return {(char32_t(lead & 0x1F) << 6) | detail::Bits(p + 1), 2};
    }
    if (lead < 0xF0) {
        // The second byte's range keeps out overlong forms (after E0) and surrogates (after ED).
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        if (!detail::InRange(p + 1, end, low, high) || !detail::InRange(p + 2, end, 0x80, 0xBF)) {
            return {kNotUtf8, 1};
        }
        return {(char32_t(lead & 0x0F) << 12) | (detail::Bits(p + 1) << 6) | detail::Bits(p + 2),
                3};
    }
    if (lead < 0xF5) {
        // Overlong forms after F0, code points past U+10FFFF after F4.
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        if (!detail::InRange(p + 1, end, low, high) || !detail::InRange(p + 2, end, 0x80, 0xBF) ||
            !detail::InRange(p + 3, end, 0x80, 0xBF)) {
            return {kNotUtf8, 1};
        }
        return {(char32_t(lead & 0x07) << 18) | (detail::Bits(p + 1) << 12) |
                    (detail::Bits(p + 2) << 6) | detail::Bits(p + 3),
                4};
    }
    return {kNotUtf8, 1};
}

// The number of bytes EncodeOne writes for `code`.
constexpr std::size_t EncodedLength(char32_t code) {
    return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
}

// Writes `code`, a code point up to U+10FFFF that is no surrogate, at `out` and returns the
// end of what it wrote.
constexpr char* EncodeOne(char32_t code, char* out) {
    if (code < 0x80) {
        *out++ = static_cast<char>(code);
    } else if (code < 0x800) {
        *out++ = static_cast<char>(0xC0 | (code >> 6));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (code >> 12));
        *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (code >> 18));
        *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

// The characters in UTF-8 `text`: every byte but the continuation bytes.
constexpr std::size_t CharactersIn(const char* text, std::size_t length) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < length; ++i) {
        n += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    }
    return n;
}

}  // namespace utf8

// Where the run of ASCII that starts at `from` ends. Eight bytes at a time: whole lists and
// texts of many megabytes pass through here.
inline std::size_t AsciiRunEnd(std::string_view bytes, std::size_t from) {
    std::size_t i = from;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        if (word & 0x8080808080808080u) {
            break;
        }
    }
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) {
        ++i;
    }
    return i;
}

// Whether every byte is ASCII, which the code page and UTF-8 spell alike.
inline bool IsAscii(std::string_view bytes) {
    return AsciiRunEnd(bytes, 0) == bytes.size();
}

// Whether `bytes` are UTF-8 throughout (overlong forms, surrogates and code points past
// U+10FFFF refused, so that one text has one spelling); `nonAscii`, when given, tells whether
// any character is not ASCII.
inline bool IsUtf8(std::string_view bytes, bool* nonAscii = nullptr) {
    bool any = false;
    const char* const end = bytes.data() + bytes.size();
    for (std::size_t i = AsciiRunEnd(bytes, 0); i < bytes.size(); i = AsciiRunEnd(bytes, i)) {
        const utf8::Decoded c = utf8::DecodeOne(bytes.data() + i, end);
        if (c.code == utf8::kNotUtf8) {
            return false;
        }
        any = true;
        i += c.length;
    }
    if (nonAscii) {
        *nonAscii = any;
    }
    return true;
}

// The code points of a UTF-8 text, or false when it is not UTF-8 (as IsUtf8).
inline bool DecodeUtf8(std::string_view utf8, std::u32string* out = nullptr) {
    if (!out) {
        return IsUtf8(utf8);
    }
    const char* const end = utf8.data() + utf8.size();
    for (const char* p = utf8.data(); p < end;) {
        const utf8::Decoded c = utf8::DecodeOne(p, end);
        if (c.code == utf8::kNotUtf8) {
            return false;
        }
        *out += c.code;
        p += c.length;
    }
    return true;
}
