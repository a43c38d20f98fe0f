// What a screen reader hears for a caption drawn for the eye, rule by rule. The first rows are
// the main window's own captions; in the escapes below, \u0400-\u04FF are Cyrillic and every
// plain letter is Latin.
#include <gtest/gtest.h>

#include <vector>

#include "SpokenCaption.h"

namespace {

TEST(SpokenCaption, Rules) {
    struct Row {
        Text shown;
        Text spoken;
    };
    const std::vector<Row> rows = {
        // The window's captions: look-alikes, a closing colon, capitals, letter-spacing, and
        // the soft sign with a Latin I that a letter-spaced Ы is drawn with.
        {"KOM\u0423:"_w, "Кому"_w},
        {"ТЕМА:"_w, "Тема"_w},
        {"ЗАГРУЗИТЬ ТЕКСТ ИЗ ФАЙЛА"_w, "Загрузить текст из файла"_w},
        {"С О З Д А Т Ь      П И С Ь М А"_w, "Создать письма"_w},
        {"З А К Р \u042cI Т Ь     П Р О Г Р А М М У"_w, "Закрыть программу"_w},

        // Spaces around the caption and every closing colon go before the letter-spacing is
        // judged, so trailing spaces do not make a caption letter-spaced; a colon inside stays.
        {"  Текст сообщения:  "_w, "Текст сообщения"_w},
        {"Кому::"_w, "Кому"_w},
        {"Кому :"_w, "Кому"_w},
        {"Время: утро"_w, "Время: утро"_w},
        // Letter-spaced: any run of two or more spaces parts words, one space parts letters.
        {"т е к с т  и з   ф а й л а"_w, "текст из файла"_w},

        // Every look-alike, capital and small, in a word with a Cyrillic letter; a Latin letter
        // with no Cyrillic twin stays.
        {"\u0416ABCEHKMOPTXYaceopxy"_w, "ЖАВСЕНКМОРТХУасеорху"_w},
        {"\u0436bdI"_w, "жbdI"_w},
        // The soft sign and a Latin I read as Ы in any word, letter-spaced or not.
        {"В\u042cIХОД"_w, "Выход"_w},
        // A word without a Cyrillic letter stays Latin, whatever its neighbours.
        {"OK \u0442eкст"_w, "OK текст"_w},
        {"OT:", "Ot"},

        // Capitals become sentence case only where no small letter is written; letters
        // outside the alphabet's run and characters without case are kept.
        {"ЁЛКА И ЁЖ"_w, "Ёлка и ёж"_w},
        {"Тема ПИСЬМА"_w, "Тема ПИСЬМА"_w},
        {"123 ЕЩЁ"_w, "123 ещё"_w},
        {"№ 5"_w, "№ 5"_w},

        // Nothing to say.
        {"", ""},
        {"   ", ""},
        {"::", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shown);
        EXPECT_EQ(SpokenCaption(row.shown), row.spoken);
    }
}

}  // namespace
