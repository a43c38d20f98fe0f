/*
 * Decodes a stored shortcut into menu text, shift names first in a fixed order, then the key.
 */
#include "ShortCut.h"

#include <string>

Text ShortCutToText(TShortCut shortCut) {
    const TShiftState shift = ShortCutShift(shortCut);
    Text out;
    if (shift & ssShift) {
        out += "Shift+";
    }
    if (shift & ssCtrl) {
        out += "Ctrl+";
    }
    if (shift & ssAlt) {
        out += "Alt+";
    }
    const int key = ShortCutKey(shortCut);
    // Upper case only: 'p' is 0x70, the same number as VK_F1.
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) {
        out += Text(std::string(1, static_cast<char>(key)));
    } else if (key >= VK_F1 && key <= VK_F24) {
        // Numbered from one: 0x87 - 0x70 + 1 is 24, giving "F24".
        out += "F" + IntToStr(key - VK_F1 + 1);
    }
    return out;
}
