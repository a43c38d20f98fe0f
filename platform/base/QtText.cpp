/*
 * Converts between code-page bytes and UTF-16 one unit per byte, so lengths match on both sides;
 * only MakeRepresentable can shorten a text.
 */
#include "QtText.h"

#include "Wording.h"

QString ToQString(std::string_view bytes) {
    QString out(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* data = out.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        data[i] = QChar(cp1251::ToUnicode(static_cast<unsigned char>(bytes[i])));
    }
    return out;
}

void AppendFromQString(std::string& out, const QString& text, qsizetype limit) {
    // A negative limit takes the whole text; otherwise it counts UTF-16 units, so 3 on a text of 5
    // appends 3 bytes.
    const qsizetype n = limit < 0 ? text.size() : std::min(limit, text.size());
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(n));
    const QChar* data = text.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const int byte = cp1251::ByteOf(data[i].unicode());
        out[start + static_cast<std::size_t>(i)] = static_cast<char>(byte < 0 ? '?' : byte);
    }
}

Text FromQString(const QString& text) {
    Text out;
    AppendFromQString(out.Bytes(), text);
    return out;
}

bool MakeRepresentable(QString& text) {
    bool changed = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (cp1251::ByteOf(text.at(i).unicode()) < 0) {
            // A pair of surrogates is one character, so it becomes one "?".
            if (text.at(i).isHighSurrogate() && i + 1 < text.size() &&
                text.at(i + 1).isLowSurrogate()) {
                // Dropping the low half leaves the high one at `i` to be overwritten below; the
                // loop rereads the shortened size.
                text.remove(i + 1, 1);
            }
            text[i] = QLatin1Char('?');
            changed = true;
        }
    }
    return changed;
}

QString QuotedQString(const QString& text) {
    // Quoting an empty text yields just the two marks, converted once; `text` itself never passes
    // through the code page, so its other characters survive.
    static const QString marks = ToQString(Quoted(Text()));
    return marks.first(1) + text + marks.last(1);
}
