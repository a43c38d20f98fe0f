#include "MemoText.h"

#include "Text.h"

namespace memotext {

bool IsAscii(std::string_view bytes) {
    unsigned char any = 0;
    for (const char c : bytes) {
        any |= static_cast<unsigned char>(c);
    }
    return any < 0x80;
}

// Code-page bytes written as UTF-8.
std::string Utf8Of(std::string_view bytes) {
    std::size_t extra = 0;
    for (const char c : bytes) {
        const char16_t u = cp1251::ToUnicode(static_cast<unsigned char>(c));
        extra += u < 0x80 ? 0 : u < 0x800 ? 1 : 2;
    }
    std::string out(bytes.size() + extra, '\0');
    char* o = out.data();
    for (const char c : bytes) {
        const char16_t u = cp1251::ToUnicode(static_cast<unsigned char>(c));
        if (u < 0x80) {
            *o++ = static_cast<char>(u);
        } else if (u < 0x800) {
            *o++ = static_cast<char>(0xC0 | (u >> 6));
            *o++ = static_cast<char>(0x80 | (u & 0x3F));
        } else {
            *o++ = static_cast<char>(0xE0 | (u >> 12));
            *o++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

// Characters in UTF-8 text: every byte but the continuation bytes.
std::size_t CharactersIn(const char* text, std::size_t length) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < length; ++i) {
        n += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    }
    return n;
}

// Appends the code-page bytes of UTF-8 text, at most `limit` characters. Only the layer
// fills the component, with characters of the code page; anything else would read as "?".
void AppendCodePage(std::string& out, const char* p, const char* end, std::size_t limit) {
    std::size_t n = 0;
    while (p < end && n < limit) {
        const unsigned char lead = static_cast<unsigned char>(*p);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++p;
        } else {
            char32_t code = 0;
            int length = 1;
            if ((lead & 0xE0) == 0xC0) {
                code = lead & 0x1F;
                length = 2;
            } else if ((lead & 0xF0) == 0xE0) {
                code = lead & 0x0F;
                length = 3;
            } else {
                code = 0xFFFF;
                length = (lead & 0xF8) == 0xF0 ? 4 : 1;
            }
            for (int k = 1; k < length && p + k < end; ++k) {
                code = (code << 6) | (static_cast<unsigned char>(p[k]) & 0x3F);
            }
            p += length;
            const int byte = code <= 0xFFFF ? cp1251::ByteOf(static_cast<char16_t>(code)) : -1;
            out += static_cast<char>(byte < 0 ? '?' : byte);
        }
        ++n;
    }
}

}  // namespace memotext
