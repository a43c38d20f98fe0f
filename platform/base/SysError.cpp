#include "SysError.h"

#include <iconv.h>
#include <langinfo.h>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>

namespace {

// Every character of `raw` as UTF-8, with "?" for a byte that `codeset` does not accept.
// Empty result with false when the system knows no such codeset.
bool ToUtf8(std::string_view raw, const char* codeset, std::string& out) {
    const iconv_t converter = ::iconv_open("UTF-8", codeset);
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    char* in = const_cast<char*>(raw.data());
    std::size_t inLeft = raw.size();
    char buffer[256];
    while (inLeft > 0) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t done = ::iconv(converter, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // An invalid or cut-off sequence: one byte of it is lost to "?", then go on.
            out += '?';
            ++in;
            --inLeft;
        }
    }
    ::iconv_close(converter);
    return true;
}

}  // namespace

Text LocaleTextToAnsi(std::string_view raw, const char* codeset) {
    std::string utf8;
    if (!ToUtf8(raw, codeset, utf8)) {
        std::string ascii(raw);
        for (char& c : ascii) {
            if (static_cast<unsigned char>(c) >= 0x80) {
                c = '?';
            }
        }
        return Text(std::move(ascii));
    }
    Text text;
    cp1251::AppendFromUtf8(utf8, text.Bytes());
    return text;
}

Text SysErrorMessage(int error) {
    char buffer[256];
    // The GNU form: it returns the text, which may or may not be in `buffer`.
    const char* raw = ::strerror_r(error, buffer, sizeof buffer);
    return LocaleTextToAnsi(raw, ::nl_langinfo(CODESET));
}

namespace {

// The messages category of the current locale is a Russian one: "ru", "ru_RU.UTF-8", "ru_UA"...
bool MessagesLocaleIsRussian() {
    const char* name = ::nl_langinfo(_NL_LOCALE_NAME(LC_MESSAGES));
    return name && name[0] == 'r' && name[1] == 'u' &&
           (name[2] == '\0' || name[2] == '_' || name[2] == '.' || name[2] == '@');
}

// A Cyrillic letter of the code page: the block from А to я, and Ё, ё.
bool HasCyrillic(const Text& text) {
    for (const char c : text.View()) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0xC0 || byte == 0xA8 || byte == 0xB8) {
            return true;
        }
    }
    return false;
}

}  // namespace

Text RussianSysErrorMessage(int error) {
    if (!MessagesLocaleIsRussian()) {
        return Text();
    }
    // A Russian locale without the system's translations installed still speaks English.
    Text text = SysErrorMessage(error);
    return HasCyrillic(text) ? text : Text();
}
