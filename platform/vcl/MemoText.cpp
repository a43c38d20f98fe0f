#include "MemoText.h"

#include "Text.h"

namespace memotext {

// Code-page bytes written as UTF-8.
std::string Utf8Of(std::string_view bytes) {
    std::size_t size = 0;
    for (const char c : bytes) {
        size += utf8::EncodedLength(cp1251::ToUnicode(static_cast<unsigned char>(c)));
    }
    std::string out(size, '\0');
    char* o = out.data();
    for (const char c : bytes) {
        o = utf8::EncodeOne(cp1251::ToUnicode(static_cast<unsigned char>(c)), o);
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
            const utf8::Decoded c = utf8::DecodeOne(p, end);
            p += c.length;
            const int byte = c.code <= 0xFFFF ? cp1251::ByteOf(static_cast<char16_t>(c.code)) : -1;
            out += static_cast<char>(byte < 0 ? '?' : byte);
        }
        ++n;
    }
}

}  // namespace memotext
