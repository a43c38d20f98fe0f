#include "Text.h"

#include <array>
#include <ostream>

std::ostream& operator<<(std::ostream& out, const Text& text) {
    return out << '"' << cp1251::ToUtf8(text.View()) << '"';
}

Text IntToStr(long long value) {
    return Text(std::to_string(value));
}

bool DecodeUtf8(std::string_view utf8, std::u32string* out) {
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        char32_t code;
        std::size_t length;
        if (lead < 0x80) {
            code = lead;
            length = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            code = lead & 0x1F;
            length = 2;
        } else if ((lead & 0xF0) == 0xE0) {
            code = lead & 0x0F;
            length = 3;
        } else if ((lead & 0xF8) == 0xF0) {
            code = lead & 0x07;
            length = 4;
        } else {
            return false;
        }
        if (i + length > utf8.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char cont = static_cast<unsigned char>(utf8[i + k]);
            if ((cont & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (cont & 0x3F);
        }
        constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        if (out) {
            *out += code;
        }
        i += length;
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

void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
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
        AppendUtf8(out, ToUnicode(static_cast<unsigned char>(c)));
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
