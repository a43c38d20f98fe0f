#include "SpokenCaption.h"

#include <QRegularExpression>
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
        static const QRegularExpression gap(QStringLiteral(" {2,}"));
        for (QString word : caption.split(gap, Qt::SkipEmptyParts)) {
            words << word.remove(QLatin1Char(' '));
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
