// The program's Russian wording, one rule for each: counts with their nouns, quotation marks,
// and the system's reasons, which keep to Russian so no message mixes languages.
#pragma once

#include "Text.h"

// The form of a noun after `count`: `one` after 1, 21, 31 ... (not 11), `few` after 2-4,
// 22-24 ... (not 12-14), `many` after every other count.
Text PluralForm(long long count, const Text& one, const Text& few, const Text& many);

// `text` in the quotation marks the program's messages use: «text».
Text Quoted(const Text& text);

// Why the system failed, for a message that is otherwise in the program's words:
// - the system's own text and its number, "<text>, код ошибки N", where the locale's messages
//   are Russian;
// - "системная ошибка N" elsewhere.
Text SystemErrorWords(int error);
