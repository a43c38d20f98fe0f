// The multi-line box's text as its editing component holds it: the code page written as
// UTF-8 and read back, for the component and for the box's line list alike; CharactersIn
// counts the characters of UTF-8.
// A private header of the layer: only the box's own units include it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace memotext {

std::string Utf8Of(std::string_view bytes);
std::size_t CharactersIn(const char* text, std::size_t length);
void AppendCodePage(std::string& out, const char* p, const char* end, std::size_t limit);

}  // namespace memotext
