// The system's own text for an error number, as every layer words one (the class library's
// SysErrorMessage too): in the language of the user's locale, in the program's code page.
#pragma once

#include <string_view>

#include "Text.h"

// The text of `error` in the current locale, in Windows-1251.
Text SysErrorMessage(int error);

// The text of `error` when the locale's own messages are Russian and the system has that text
// in Russian; empty otherwise (another language, or no translation installed).
Text RussianSysErrorMessage(int error);

// The conversion under it: `raw` is text in `codeset` (a name as nl_langinfo(CODESET) gives
// it). A character Windows-1251 cannot hold, a byte that is not valid in `codeset`, and every
// non-ASCII byte of a codeset this system cannot convert, becomes "?".
Text LocaleTextToAnsi(std::string_view raw, const char* codeset);
