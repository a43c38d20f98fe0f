// Text: the class library's 8-bit string. Every text the program carries is in code page
// Windows-1251; lengths count bytes and files receive the bytes unchanged. Texts are converted
// (CodePage.h) only at the widget boundary (QtText.h), for the system's file names, and for
// the program's own texts written in UTF-8 (_w), so a Text itself never changes encoding.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "CodePage.h"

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

// "Привет!"_w: the program's own texts, written in UTF-8 in the sources, as Windows-1251.
template <cp1251::Literal L>
Text operator""_w() {
    return Text(L.bytes, L.length);
}
