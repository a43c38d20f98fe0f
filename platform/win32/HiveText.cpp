#include "HiveText.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <set>

#include "Text.h"
#include "Utf8.h"

namespace reghive {

namespace {

// The upper case of each Windows-1251 byte: Latin and Cyrillic letters fold as Windows folds
// names; every other byte stands for itself.
constexpr std::array<unsigned char, 256> kUpper = [] {
    std::array<unsigned char, 256> upper{};
    for (int b = 0; b < 256; ++b) {
        char32_t c = cp1251::ToUnicode(static_cast<unsigned char>(b));
        if ((c >= U'a' && c <= U'z') || (c >= 0x0430 && c <= 0x044F)) {
            c -= 0x20;
        } else if (c >= 0x0450 && c <= 0x045F) {
            c -= 0x50;
        } else if (c == 0x0491) {
            c = 0x0490;
        }
        upper[b] = static_cast<unsigned char>(cp1251::FromUnicode(c));
    }
    return upper;
}();

// A UTF-8 name with the letters of Windows-1251 in upper case, for comparing names. Text that
// is not UTF-8 (only a hive built in memory holds it) compares byte by byte.
std::u32string Folded(std::string_view name) {
    std::u32string codes;
    if (!DecodeUtf8(name, &codes)) {
        codes.clear();
        for (const char c : name) {
            codes += char32_t(0x110000 + static_cast<unsigned char>(c));
        }
        return codes;
    }
    for (char32_t& c : codes) {
        if (const int byte = cp1251::FromUnicode(c); byte >= 0) {
            c = cp1251::ToUnicode(kUpper[static_cast<unsigned char>(byte)]);
        }
    }
    return codes;
}

bool IsControl(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

bool HasControl(std::string_view text) {
    for (const char c : text) {
        if (IsControl(c)) {
            return true;
        }
    }
    return false;
}

// A key path below the root: empty for the root, else non-empty parts without control
// characters, joined by '\'.
bool IsKeyPath(std::string_view path) {
    if (path.empty()) {
        return true;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find('\\', start);
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || HasControl(part)) {
            return false;
        }
        if (end == std::string_view::npos) {
            return true;
        }
        start = end + 1;
    }
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// A key or value line without the spaces and tabs that an edit by hand leaves at its end;
// inside quotes they stand before the closing quote, so no data loses any.
std::string_view WithoutTrailingBlanks(std::string_view line) {
    while (!line.empty() && IsBlank(line.back())) {
        line.remove_suffix(1);
    }
    return line;
}

std::string_view WithoutLeadingBlanks(std::string_view line) {
    while (!line.empty() && IsBlank(line.front())) {
        line.remove_prefix(1);
    }
    return line;
}

// A comment as it is kept: without what a line may end in, so that it reads back the same
// after the writer ends it with a bare line feed.
std::string_view CommentOf(std::string_view line) {
    while (!line.empty() && (IsBlank(line.back()) || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    return line;
}

bool IsComment(std::string_view line) {
    return line.starts_with(';') && line.find('\n') == std::string_view::npos &&
           CommentOf(line) == line && DecodeUtf8(line);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A 32-bit number in hex digits. Leading zeros do not count: a person who widens a number to
// line it up changes nothing, while a number past 32 bits is no dword or type.
bool ParseHex32(std::string_view digits, std::uint32_t& n) {
    n = 0;
    for (const char c : digits) {
        const int digit = HexDigit(c);
        if (digit < 0 || n > 0x0FFFFFFF) {
            return false;
        }
        n = n << 4 | static_cast<std::uint32_t>(digit);
    }
    return !digits.empty();
}

constexpr std::string_view kUtf16Mark = "\xFF\xFE";

// `bytes`, UTF-16LE after its byte-order mark, as UTF-8 in `out`; false for what is no
// UTF-16 (an odd byte, a lone surrogate), `line` then counting the lines up to it from 1.
bool FromUtf16(std::string_view bytes, std::string& out, std::size_t& line) {
    line = 1;
    out.reserve(bytes.size() / 2 * 3 / 2);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        auto unit = [&](std::size_t at) {
            return static_cast<char32_t>(static_cast<unsigned char>(bytes[at]) |
                                         static_cast<unsigned char>(bytes[at + 1]) << 8);
        };
        if (i + 1 >= bytes.size()) {
            return false;
        }
        char32_t code = unit(i);
        if (code >= 0xDC00 && code <= 0xDFFF) {
            return false;
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            const char32_t low = i + 3 < bytes.size() ? unit(i + 2) : 0;
            if (low < 0xDC00 || low > 0xDFFF) {
                return false;
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        char encoded[4];
        out.append(encoded, utf8::EncodeOne(code, encoded));
        line += code == U'\n';
    }
    return true;
}

// The writer's UTF-8 text in UTF-16LE with its byte-order mark and CR LF line ends, as the
// system's registry editor writes it; false for what is no UTF-8 (the writer checked it).
bool ToUtf16(std::string_view utf8, std::string& out) {
    out.assign(kUtf16Mark);
    out.reserve(utf8.size() * 2 + 64);
    auto put = [&out](char32_t unit) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    };
    for (const char* p = utf8.data(); p < utf8.data() + utf8.size();) {
        const utf8::Decoded one = utf8::DecodeOne(p, utf8.data() + utf8.size());
        if (one.code == utf8::kNotUtf8) {
            return false;
        }
        p += one.length;
        if (one.code == U'\n') {
            put(U'\r');
        }
        if (one.code >= 0x10000) {
            put(0xD800 + ((one.code - 0x10000) >> 10));
            put(0xDC00 + ((one.code - 0x10000) & 0x3FF));
        } else {
            put(one.code);
        }
    }
    return true;
}

// Splits a comment that a person put after a value's data off `rest`: from the first ';' on,
// into `remark`, and the blanks before it.
void SplitRemark(std::string_view& rest, std::string& remark) {
    const std::size_t semicolon = rest.find(';');
    if (semicolon != std::string_view::npos) {
        remark = CommentOf(rest.substr(semicolon));
        rest = WithoutTrailingBlanks(rest.substr(0, semicolon));
    }
}

// Where a section line's name ends: at the first ']' that only blanks, or blanks and a
// comment, follow; npos for none.
std::size_t SectionEnd(std::string_view line) {
    for (std::size_t close = line.find(']'); close != std::string_view::npos;
         close = line.find(']', close + 1)) {
        const std::string_view after = WithoutLeadingBlanks(line.substr(close + 1));
        if (after.empty() || after[0] == ';') {
            return close;
        }
    }
    return std::string_view::npos;
}

class Parser {
  public:
    Parser(std::string_view text, std::string_view root) : text_(text), root_(root) {}

    HiveResult<Hive> Run() {
        // What an editor adds to a file that a person saved: a byte-order mark, CR LF. The
        // system's registry editor exports UTF-16LE.
        if (text_.starts_with(kUtf16Mark)) {
            hive_.utf16 = true;
            if (!FromUtf16(text_.substr(kUtf16Mark.size()), decoded_, index_)) {
                return HiveFailure{HiveFault::kBadText, EBADMSG, index_};
            }
            index_ = 0;
            text_ = decoded_;
        } else if (text_.starts_with("\xEF\xBB\xBF")) {
            text_.remove_prefix(3);
        }
        // An emptied file, or one made with no text, holds no keys yet.
        if (text_.empty()) {
            return std::move(hive_);
        }
        // The last line may lack its line break, as an editor by hand may leave it.
        for (std::size_t start = 0; start < text_.size();) {
            std::size_t end = text_.find('\n', start);
            if (end == std::string_view::npos) {
                end = text_.size();
            }
            std::string_view line = text_.substr(start, end - start);
            if (line.ends_with('\r')) {
                line.remove_suffix(1);
            }
            lines_.push_back(line);
            start = end + 1;
        }
        for (index_ = 0; index_ < lines_.size(); ++index_) {
            if (!DecodeUtf8(lines_[index_])) {
                return Failure();
            }
        }
        // A person may note what the file is above its header line.
        for (index_ = 0; index_ < lines_.size(); ++index_) {
            const std::string_view line = WithoutLeadingBlanks(lines_[index_]);
            if (line.starts_with(';')) {
                hive_.leading.emplace_back(CommentOf(line));
            } else if (!WithoutTrailingBlanks(line).empty()) {
                break;
            }
        }
        if (index_ == lines_.size() || lines_[index_] != kHiveHeader) {
            return Failure();
        }
        for (++index_; index_ < lines_.size(); ++index_) {
            // A line may be indented, as a person sets values off under their key. Any other
            // line is one the format does not know.
            const std::string_view line =
                WithoutLeadingBlanks(WithoutTrailingBlanks(lines_[index_]));
            if (line.empty()) {
                continue;
            }
            if (line[0] == ';') {
                comments_.emplace_back(CommentOf(line));
                continue;
            }
            bool ok = false;
            if (line[0] == '[') {
                ok = ParseKey(line);
            } else if (line[0] == '"' || line[0] == '@') {
                ok = ParseValue(line);
            }
            if (!ok) {
                return Failure();
            }
        }
        hive_.comments = std::move(comments_);
        return std::move(hive_);
    }

  private:
    // The text's refusal at the line being read, or at the first for an empty text. The parse
    // steps below return false for it and leave the line where they stopped.
    HiveFailure Failure() const { return HiveFailure{HiveFault::kBadText, EBADMSG, index_ + 1}; }

    bool ParseKey(std::string_view line) {
        const std::size_t close = SectionEnd(line);
        if (close == std::string_view::npos) {
            return false;
        }
        std::string remark(CommentOf(WithoutLeadingBlanks(line.substr(close + 1))));
        line = line.substr(0, close + 1);
        const std::string_view full = line.substr(1, line.size() - 2);
        const std::string_view head = full.substr(0, root_.size());
        std::string_view path = full.substr(head.size());
        // A key outside the root.
        if (!SameName(head, root_) || (!path.empty() && path[0] != '\\')) {
            return false;
        }
        if (!path.empty()) {
            path.remove_prefix(1);
            if (path.empty() || !IsKeyPath(path)) {
                return false;
            }
        }
        // A second section for one key.
        if (!keyNames_.insert(Folded(path)).second) {
            return false;
        }
        hive_.keys.push_back(
            Key{std::string(path), {}, std::exchange(comments_, {}), std::move(remark)});
        valueNames_.clear();
        return true;
    }

    bool ParseValue(std::string_view line) {
        if (hive_.keys.empty()) {
            return false;
        }
        Value value;
        std::string_view rest = line;
        if (rest[0] == '@') {
            rest.remove_prefix(1);
        } else if (!ParseQuoted(rest, value.name) || value.name.empty()) {
            // The default value is written @, never as an empty name.
            return false;
        }
        if (rest.empty() || rest[0] != '=') {
            return false;
        }
        rest.remove_prefix(1);
        if (rest.starts_with('"')) {
            // Nothing but a comment may follow the closing quote, and the text must fit in
            // Windows-1251.
            std::string text;
            if (!ParseQuoted(rest, text) || !cp1251::FromUtf8(text, value.data)) {
                return false;
            }
            rest = WithoutLeadingBlanks(rest);
            if (!rest.empty() && rest[0] != ';') {
                return false;
            }
            value.remark = CommentOf(rest);
            value.type = REG_SZ;
            value.data += '\0';
        } else if (rest.starts_with("dword:")) {
            rest.remove_prefix(6);
            SplitRemark(rest, value.remark);
            std::uint32_t n = 0;
            if (!ParseHex32(rest, n)) {
                return false;
            }
            value.type = REG_DWORD;
            value.data = DwordData(n);
        } else if (rest.starts_with("hex:")) {
            value.type = REG_BINARY;
            if (!ParseBytes(rest.substr(4), value.data, value.remark)) {
                return false;
            }
        } else if (rest.starts_with("hex(")) {
            rest.remove_prefix(4);
            const std::size_t close = rest.find("):");
            std::uint32_t type = 0;
            if (close == std::string_view::npos || !ParseHex32(rest.substr(0, close), type)) {
                return false;
            }
            value.type = type;
            if (!ParseBytes(rest.substr(close + 2), value.data, value.remark)) {
                return false;
            }
        } else {
            // Known are "text", dword:, hex: and hex(N):.
            return false;
        }
        // A second value of one name in a key.
        if (!valueNames_.insert(Folded(value.name)).second) {
            return false;
        }
        value.comments = std::exchange(comments_, {});
        hive_.keys.back().values.push_back(std::move(value));
        return true;
    }

    // A quoted text with \\ and \" as its only escapes; `rest` moves past the closing quote.
    bool ParseQuoted(std::string_view& rest, std::string& out) {
        for (std::size_t i = 1; i < rest.size(); ++i) {
            const char c = rest[i];
            if (c == '"') {
                rest.remove_prefix(i + 1);
                return true;
            }
            if (c == '\\') {
                if (i + 1 == rest.size() || (rest[i + 1] != '\\' && rest[i + 1] != '"')) {
                    return false;
                }
                out += rest[++i];
            } else if (IsControl(c)) {
                return false;
            } else {
                out += c;
            }
        }
        return false;
    }

    // Comma-separated two-digit hex bytes; a line ending in ",\" continues on the next one,
    // after any leading spaces. The last line may end in a comment, kept in `remark`.
    bool ParseBytes(std::string_view rest, std::string& out, std::string& remark) {
        SplitRemark(rest, remark);
        if (rest.empty()) {
            return true;
        }
        while (true) {
            const int high = rest.size() >= 2 ? HexDigit(rest[0]) : -1;
            const int low = rest.size() >= 2 ? HexDigit(rest[1]) : -1;
            if (high < 0 || low < 0) {
                return false;
            }
            out += static_cast<char>(high << 4 | low);
            rest.remove_prefix(2);
            if (rest.empty()) {
                return true;
            }
            if (rest[0] != ',') {
                return false;
            }
            rest.remove_prefix(1);
            if (rest == "\\") {
                // A comment before the line goes on would hide the line's end.
                if (!remark.empty() || ++index_ == lines_.size()) {
                    return false;
                }
                rest = WithoutTrailingBlanks(lines_[index_]);
                while (rest.starts_with(' ')) {
                    rest.remove_prefix(1);
                }
                SplitRemark(rest, remark);
            }
        }
    }

    std::string_view text_;
    std::string decoded_;  // a UTF-16 text in UTF-8
    std::string root_;
    std::vector<std::string_view> lines_;
    std::size_t index_ = 0;
    Hive hive_;
    std::set<std::u32string> keyNames_;
    std::set<std::u32string> valueNames_;
    Comments comments_;  // read since the last key or value
};

void AppendQuoted(std::string& out, std::string_view utf8) {
    out += '"';
    for (const char c : utf8) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
}

// Keeps lines within 80 columns as registry exports do, breaking only after a comma.
void AppendBytes(std::string& out, std::string_view data) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::size_t column = out.size() - (out.rfind('\n') + 1);
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i > 0) {
            if (column + 3 > 77) {
                out += ",\\\n  ";
                column = 2;
            } else {
                out += ',';
                ++column;
            }
        }
        const unsigned char b = static_cast<unsigned char>(data[i]);
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
        column += 2;
    }
}

// REG_SZ data that reads back the same from "text": one terminating zero, nothing that
// cannot stand inside quotes on one line.
bool IsPlainString(const Value& value) {
    return value.type == REG_SZ && !value.data.empty() && value.data.back() == '\0' &&
           !HasControl(std::string_view(value.data).substr(0, value.data.size() - 1));
}

// Puts the comments back as lines; false for one that would not read back as it is.
bool AppendComments(std::string& out, const Comments& comments) {
    for (const std::string& comment : comments) {
        if (!IsComment(comment)) {
            return false;
        }
        out += comment;
        out += '\n';
    }
    return true;
}

// Puts a comment back after its key or value, one blank apart; false for one that would not
// read back as it is.
bool AppendRemark(std::string& out, const std::string& remark) {
    if (remark.empty()) {
        return true;
    }
    if (!IsComment(remark)) {
        return false;
    }
    out += ' ';
    out += remark;
    return true;
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
    return Folded(a) == Folded(b);
}

std::string DwordData(std::uint32_t n) {
    std::string bytes(4, '\0');
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    }
    return bytes;
}

std::uint32_t DwordOf(std::string_view data) {
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < data.size() && i < 4; ++i) {
        n |= std::uint32_t{static_cast<unsigned char>(data[i])} << (8 * i);
    }
    return n;
}

Value* Key::FindValue(std::string_view name) {
    for (Value& value : values) {
        if (SameName(value.name, name)) {
            return &value;
        }
    }
    return nullptr;
}

const Value* Key::FindValue(std::string_view name) const {
    return const_cast<Key*>(this)->FindValue(name);
}

void Key::SetValue(Value value) {
    if (Value* stored = FindValue(value.name)) {
        stored->type = value.type;
        stored->data = std::move(value.data);
    } else {
        values.push_back(std::move(value));
    }
}

Key* Hive::FindKey(std::string_view path) {
    for (Key& key : keys) {
        if (SameName(key.path, path)) {
            return &key;
        }
    }
    return nullptr;
}

const Key* Hive::FindKey(std::string_view path) const {
    return const_cast<Hive*>(this)->FindKey(path);
}

bool Hive::KeyExists(std::string_view path) const {
    if (path.empty()) {
        return true;
    }
    const std::u32string folded = Folded(path);
    for (const Key& key : keys) {
        const std::u32string stored = Folded(key.path);
        if (stored.starts_with(folded) &&
            (stored.size() == folded.size() || stored[folded.size()] == U'\\')) {
            return true;
        }
    }
    return false;
}

Key& Hive::AddKey(std::string_view path) {
    if (Key* key = FindKey(path)) {
        return *key;
    }
    return keys.emplace_back(Key{std::string(path), {}});
}

HiveResult<Hive> ParseHive(std::string_view text, std::string_view root) {
    return Parser(text, root).Run();
}

HiveResult<std::string> WriteHive(const Hive& hive, std::string_view root) {
    const HiveFailure unwritable{HiveFault::kUnwritable, EINVAL};
    std::string out;
    if (!AppendComments(out, hive.leading)) {
        return unwritable;
    }
    out += kHiveHeader;
    out += "\n\n";
    std::set<std::u32string> keyNames;
    for (const Key& key : hive.keys) {
        // Each key once, its path of parts that can stand in a section line.
        if (!IsKeyPath(key.path) || !DecodeUtf8(key.path) ||
            !keyNames.insert(Folded(key.path)).second) {
            return unwritable;
        }
        if (!AppendComments(out, key.comments)) {
            return unwritable;
        }
        out += '[';
        out += root;
        if (!key.path.empty()) {
            out += '\\';
            out += key.path;
        }
        out += ']';
        // A name with "] ;" in it would read back ending there.
        const std::size_t line = out.rfind('\n') + 1;
        if (SectionEnd(std::string_view(out).substr(line)) != out.size() - 1 - line ||
            !AppendRemark(out, key.remark)) {
            return unwritable;
        }
        out += '\n';
        std::set<std::u32string> valueNames;
        for (const Value& value : key.values) {
            if (HasControl(value.name) || !DecodeUtf8(value.name) ||
                !valueNames.insert(Folded(value.name)).second ||
                !AppendComments(out, value.comments)) {
                return unwritable;
            }
            if (value.name.empty()) {
                out += '@';
            } else {
                AppendQuoted(out, value.name);
            }
            out += '=';
            char prefix[32];
            if (IsPlainString(value)) {
                AppendQuoted(
                    out,
                    cp1251::ToUtf8(std::string_view(value.data).substr(0, value.data.size() - 1)));
            } else if (value.type == REG_DWORD && value.data.size() == 4) {
                std::snprintf(prefix, sizeof prefix, "dword:%08x", DwordOf(value.data));
                out += prefix;
            } else {
                if (value.type == REG_BINARY) {
                    out += "hex:";
                } else {
                    std::snprintf(prefix, sizeof prefix, "hex(%x):", value.type);
                    out += prefix;
                }
                AppendBytes(out, value.data);
            }
            if (!AppendRemark(out, value.remark)) {
                return unwritable;
            }
            out += '\n';
        }
        out += '\n';
    }
    if (!AppendComments(out, hive.comments)) {
        return unwritable;
    }
    if (hive.utf16) {
        std::string wide;
        if (!ToUtf16(out, wide)) {
            return unwritable;
        }
        return wide;
    }
    return out;
}

}  // namespace reghive
