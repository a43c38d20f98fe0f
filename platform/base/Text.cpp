/*
 * Writes a Text in double quotes as UTF-8 and spells integers in decimal.
 */
#include "Text.h"

#include <ostream>

std::ostream& operator<<(std::ostream& out, const Text& text) {
    return out << '"' << cp1251::ToUtf8(text.View()) << '"';
}

Text IntToStr(long long value) {
    return Text(std::to_string(value));
}
