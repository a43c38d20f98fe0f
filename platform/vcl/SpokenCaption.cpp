#include "SpokenCaption.h"

#include <QString>
#include <QStringList>
#include <algorithm>

#include "QtText.h"

Text SpokenCaption(const Text& shown) {
    QString caption = ToQString(shown).trimmed();
    while (caption.endsWith(QLatin1Char(':'))) {
        caption.chop(1);
    }
    QStringList words;
    if (caption.contains(QStringLiteral("  "))) {
        // Letter-spaced: a run of spaces parts the words, a single space parts the letters.
        // By hand: a regular expression costs start-up its compilation.
        QString word;
        for (qsizetype i = 0; i < caption.size();) {
            qsizetype end = i;
            while (end < caption.size() && caption[end] == QLatin1Char(' ')) {
                ++end;
            }
            if (end - i >= 2 && !word.isEmpty()) {
                words << word;
                word.clear();
            }
            if (end == i) {
                word += caption[i];
                ++end;
            }
            i = end;
        }
        if (!word.isEmpty()) {
            words << word;
        }
    } else {
        words = caption.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    static const QString latin = QStringLiteral("ABCEHKMOPTXYaceopxy");
    static const QString cyrillic = QStringLiteral(u"АВСЕНКМОРТХУасеорху");
    for (QString& word : words) {
        const bool isCyrillic = std::any_of(
            word.begin(), word.end(), [](QChar c) { return c.script() == QChar::Script_Cyrillic; });
        if (!isCyrillic) {
            continue;
        }
        // The soft sign and a Latin I drawn side by side stand for the letter Ы.
        word.replace(QStringLiteral(u"ЬI"), QStringLiteral(u"Ы"));
        for (QChar& c : word) {
            if (const qsizetype at = latin.indexOf(c); at >= 0) {
                c = cyrillic[at];
            }
        }
    }
    QString spoken = words.join(QLatin1Char(' ')).trimmed();
    const bool capitalsOnly =
        std::none_of(spoken.begin(), spoken.end(), [](QChar c) { return c.isLower(); });
    if (capitalsOnly && !spoken.isEmpty()) {
        spoken = spoken.toLower();
        spoken[0] = spoken[0].toUpper();
    }
    return FromQString(spoken);
}
