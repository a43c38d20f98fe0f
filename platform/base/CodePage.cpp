#include "CodePage.h"

#include <array>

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

// Each byte's UTF-8, made while compiling. Four bytes each, so a copy of a whole entry is one
// move: the writer copies three bytes and steps on by the length.
struct Sequence {
    char bytes[3];
    unsigned char length;
};

constexpr std::array<Sequence, 256> kSequences = [] {
    std::array<Sequence, 256> table{};
    for (int b = 0; b < 256; ++b) {
        char encoded[4] = {};
        const char* end = utf8::EncodeOne(ToUnicode(static_cast<unsigned char>(b)), encoded);
        table[b].length = static_cast<unsigned char>(end - encoded);
        for (int i = 0; i < 3; ++i) {
            table[b].bytes[i] = encoded[i];
        }
    }
    return table;
}();

// Copies the run of ASCII at `i`, the same in both encodings, to `o`; both step past it.
inline void CopyAsciiRun(std::string_view bytes, std::size_t& i, char*& o) {
    const std::size_t end = AsciiRunEnd(bytes, i);
    std::memcpy(o, bytes.data() + i, end - i);
    o += end - i;
    i = end;
}

// The code-page byte of a decoded character, or -1.
int ByteOfCode(char32_t code) {
    return code > 0xFFFF ? -1 : ByteOf(static_cast<char16_t>(code));
}

// The conversion from UTF-8 with its policy for what does not fit: refuse the whole text
// (false, `out` as it was) or put one "?" in its place, counted in `replaced`.
template <bool kRefuse>
bool AppendCodePage(std::string_view utf8, std::string& out, std::size_t& replaced) {
    const std::size_t start = out.size();
    // One byte at most for each byte of UTF-8.
    out.resize(start + utf8.size());
    char* o = out.data() + start;
    const char* const end = utf8.data() + utf8.size();
    for (std::size_t i = 0; i < utf8.size();) {
        if (static_cast<unsigned char>(utf8[i]) < 0x80) {
            CopyAsciiRun(utf8, i, o);
            continue;
        }
        const utf8::Decoded c = utf8::DecodeOne(utf8.data() + i, end);
        const int byte = ByteOfCode(c.code);
        if (byte < 0) {
            if (kRefuse) {
                out.resize(start);
                return false;
            }
            ++replaced;
        }
        *o++ = static_cast<char>(byte < 0 ? '?' : byte);
        i += c.length;
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return true;
}

}  // namespace

int ByteOfNonAscii(char16_t unit) {
    const unsigned char b = ReverseTable()[unit];
    return b == 0 ? -1 : b;
}

std::string ToUtf8(std::string_view bytes) {
    // Runs of ASCII are taken whole; each other byte in one step from the table.
    std::size_t size = bytes.size();
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            i = AsciiRunEnd(bytes, i);
            continue;
        }
        size += kSequences[static_cast<unsigned char>(bytes[i++])].length - 1;
    }
    // Room for the three bytes the last copy writes whatever the length.
    std::string out(size + 2, '\0');
    char* o = out.data();
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            CopyAsciiRun(bytes, i, o);
            continue;
        }
        const Sequence& s = kSequences[static_cast<unsigned char>(bytes[i++])];
        std::memcpy(o, s.bytes, 3);
        o += s.length;
    }
    out.resize(size);
    return out;
}

bool FromUtf8(std::string_view utf8, std::string& out) {
    out.clear();
    std::size_t none = 0;
    return AppendCodePage<true>(utf8, out, none);
}

std::size_t AppendFromUtf8(std::string_view utf8, std::string& out) {
    std::size_t replaced = 0;
    AppendCodePage<false>(utf8, out, replaced);
    return replaced;
}

}  // namespace cp1251
