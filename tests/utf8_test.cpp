// One UTF-8 character each way: what is a character and what is not, and that every code point
// comes back from its own bytes.
#include <string>

#include <gtest/gtest.h>

#include "Utf8.h"

namespace {

// Checks the decoding and encoding of single UTF-8 characters. The first test gives DecodeOne
// chosen byte strings, good and bad, and compares the code and the length it reports. The second
// encodes every code point except the surrogates and decodes the result, so EncodeOne,
// EncodedLength and DecodeOne must agree with one another.
TEST(Utf8, DecodesOneCharacterAndRefusesWhatIsNone) {
    const struct {
        const char* why;
        std::string bytes;
        char32_t code;
        // The bytes used by the first character only: "A!" gives 1. A refusal gives 1 too, so a
        // caller that steps by the length still moves on. Overlong forms are refused although
        // their bits make a number: C0 AF would be 0x2F, which has a form of one byte.
        std::size_t length;
    } rows[] = {
        {"ASCII", "A!", U'A', 1},
        {"last of one byte", "\x7F", 0x7F, 1},
        {"first of two bytes", "\xC2\x80", 0x80, 2},
        {"a Cyrillic letter", "Жx", 0x0416, 2},
        {"last of two bytes", "\xDF\xBF", 0x7FF, 2},
        {"first of three bytes", "\xE0\xA0\x80", 0x800, 3},
        {"euro sign", "€", 0x20AC, 3},
        {"last before the surrogates", "\xED\x9F\xBF", 0xD7FF, 3},
        {"last of three bytes", "\xEF\xBF\xBF", 0xFFFF, 3},
        {"first of four bytes", "\xF0\x90\x80\x80", 0x10000, 4},
        {"last code point", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"stray continuation byte", "\x80", utf8::kNotUtf8, 1},
        {"overlong two bytes", "\xC0\xAF", utf8::kNotUtf8, 1},
        {"overlong three bytes", "\xE0\x80\xAF", utf8::kNotUtf8, 1},
        {"overlong four bytes", "\xF0\x80\x80\xAF", utf8::kNotUtf8, 1},
        {"surrogate", "\xED\xA0\x80", utf8::kNotUtf8, 1},
        {"past U+10FFFF", "\xF4\x90\x80\x80", utf8::kNotUtf8, 1},
        {"lead byte that starts nothing", "\xF5\x80\x80\x80", utf8::kNotUtf8, 1},
        {"no continuation after a lead", "\xD0\x41", utf8::kNotUtf8, 1},
        {"cut short at the end", "\xE2\x82", utf8::kNotUtf8, 1},
        {"last continuation missing", "\xF0\x9F\x98\x41", utf8::kNotUtf8, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const utf8::Decoded decoded =
            utf8::DecodeOne(row.bytes.data(), row.bytes.data() + row.bytes.size());
        EXPECT_EQ(decoded.code, row.code);
        EXPECT_EQ(decoded.length, row.length);
    }
}

TEST(Utf8, EveryCodePointComesBackFromItsBytes) {
    for (char32_t code = 0; code <= 0x10FFFF; ++code) {
        // Surrogates are not characters, and the decoder refuses their bytes, as the table above
        // shows with ED A0 80.
        if (code >= 0xD800 && code <= 0xDFFF) {
            continue;
        }
        char bytes[4];
        const char* end = utf8::EncodeOne(code, bytes);
        // The end returned is one past the last byte written. An ASSERT stops at the first bad
        // code point, where an EXPECT could report over a million.
        ASSERT_EQ(static_cast<std::size_t>(end - bytes), utf8::EncodedLength(code))
            << static_cast<unsigned long>(code);
        const utf8::Decoded decoded = utf8::DecodeOne(bytes, end);
        ASSERT_EQ(decoded.code, code) << static_cast<unsigned long>(code);
        ASSERT_EQ(decoded.length, utf8::EncodedLength(code)) << static_cast<unsigned long>(code);
    }
}

}  // namespace
