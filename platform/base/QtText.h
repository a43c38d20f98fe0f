// Text at the widget boundary: the only place where Windows-1251 meets Qt's Unicode.
#pragma once

#include <QString>

#include "Text.h"

QString ToQString(std::string_view bytes);
inline QString ToQString(const Text& text) {
    return ToQString(text.View());
}
// A character the code page cannot hold becomes "?", as a text box would show it.
Text FromQString(const QString& text);
void AppendFromQString(std::string& out, const QString& text, qsizetype limit = -1);
// `text` in the program's quotation marks (Quoted, Wording.h), for a text that may hold
// characters the code page cannot.
QString QuotedQString(const QString& text);
// Replaces in place every character Windows-1251 cannot hold by "?"; true if any was.
bool MakeRepresentable(QString& text);
