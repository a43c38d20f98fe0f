// The menu shortcut codec: the stored values the layout relies on and the texts menus show.
#include <gtest/gtest.h>

#include <vector>

#include "ShortCut.h"

namespace {

TEST(ShortCut, StoredValuesAndTexts) {
    struct Row {
        int key;
        TShiftState shift;
        TShortCut stored;
        const char* shown;
    };
    const std::vector<Row> rows = {
        {'A', ssCtrl, 16449, "Ctrl+A"},
        {'L', ssCtrl, 16460, "Ctrl+L"},
        {'S', ssAlt, 32851, "Alt+S"},
        {'0', ssShift, 0x2030, "Shift+0"},
        {'9', 0, 0x39, "9"},
        {VK_F1, 0, 112, "F1"},
        {VK_F1 + 11, ssCtrl, 0x407B, "Ctrl+F12"},
        {VK_F24, ssShift, 0x2087, "Shift+F24"},
        {'Q', ssShift | ssCtrl | ssAlt, 0xE051, "Shift+Ctrl+Alt+Q"},
        // Keys a menu text has no name for show their shift keys only.
        {0x20, ssCtrl, 0x4020, "Ctrl+"},
        {VK_F24 + 1, 0, 0x88, ""},
        {0, 0, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shown);
        const TShortCut stored = ShortCut(row.key, row.shift);
        EXPECT_EQ(stored, row.stored);
        EXPECT_EQ(ShortCutKey(stored), row.key);
        EXPECT_EQ(ShortCutShift(stored), row.shift);
        EXPECT_EQ(ShortCutToText(stored), Text(row.shown));
    }
}

// The layout writes its values at compile time.
static_assert(ShortCut('A', ssCtrl) == 16449);
static_assert(ShortCut('L', ssAlt) == 32844);

}  // namespace
