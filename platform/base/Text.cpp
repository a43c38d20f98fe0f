#include "Text.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <ostream>

std::ostream& operator<<(std::ostream& out, const Text& text) {
    return out << '"' << cp1251::ToUtf8(text.View()) << '"';
}

Text IntToStr(long long value) {
    return Text(std::to_string(value));
}

bool IsAscii(std::string_view bytes) {
    // Eight bytes at a time: whole lists and texts pass through here.
    std::uint64_t any = 0;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        any |= word;
    }
    for (; i < bytes.size(); ++i) {
        any |= static_cast<unsigned char>(bytes[i]);
    }
    return (any & 0x8080808080808080u) == 0;
}

bool DecodeUtf8(std::string_view utf8, std::u32string* out) {
    const char* const end = utf8.data() + utf8.size();
    for (const char* p = utf8.data(); p < end;) {
        const utf8::Decoded c = utf8::DecodeOne(p, end);
        if (c.code == utf8::kNotUtf8) {
            return false;
        }
        if (out) {
            *out += c.code;
        }
        p += c.length;
    }
    return true;
}

namespace cp1251 {

namespace {

// Reverse table for the Basic Multilingual Plane, built once: 0 marks "not representable"
// except for U+0000 itself.
const std::array<unsigned char, 0x10000>& ReverseTable() {
    static const auto table = [] {
        std::array<unsigned char, 0x10000> t{};
        for (int b = 0; b < 256; ++b) {
            t[ToUnicode(static_cast<unsigned char>(b))] = static_cast<unsigned char>(b);
        }
        return t;
    }();
    return table;
}

}  // namespace

int ByteOfNonAscii(char16_t unit) {
    const unsigned char b = ReverseTable()[unit];
    return b == 0 ? -1 : b;
}

std::string ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (const char c : bytes) {
        char sequence[4];
        out.append(sequence, utf8::EncodeOne(ToUnicode(static_cast<unsigned char>(c)), sequence));
    }
    return out;
}

bool FromUtf8(std::string_view utf8, std::string& out) {
    out.clear();
    std::u32string codes;
    if (!DecodeUtf8(utf8, &codes)) {
        return false;
    }
    out.reserve(codes.size());
    for (const char32_t code : codes) {
        const int byte = code > 0xFFFF ? -1 : ByteOf(static_cast<char16_t>(code));
        if (byte < 0) {
            out.clear();
            return false;
        }
        out += static_cast<char>(byte);
    }
    return true;
}

}  // namespace cp1251
