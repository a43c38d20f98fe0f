// Menu shortcuts as the class library stores them: one number holding the virtual key code in
// the low byte and the shift keys in the bits above it. Layouts write them as
// ShortCut('A', ssCtrl); the menu text and the key routing decode them here, so the bit values
// live in this one place. Pure: no widgets.
#pragma once

#include "Text.h"

using TShortCut = int;

// The shift keys of a shortcut; combine them with |.
enum TShiftFlag : unsigned { ssShift = 1u << 0, ssAlt = 1u << 1, ssCtrl = 1u << 2 };
using TShiftState = unsigned;

// Virtual key codes of the function keys; letters and digits are their upper-case characters.
inline constexpr int VK_F1 = 0x70;
inline constexpr int VK_F24 = 0x87;

// The bits of a stored value above the key code's byte.
inline constexpr TShortCut scShift = 0x2000;
inline constexpr TShortCut scCtrl = 0x4000;
inline constexpr TShortCut scAlt = 0x8000;
inline constexpr TShortCut scKeyMask = 0xFF;

// The stored value of `key` pressed with `shift`: ShortCut('A', ssCtrl) is 16449.
constexpr TShortCut ShortCut(int key, TShiftState shift = 0) {
    return (key & scKeyMask) | (shift & ssShift ? scShift : 0) | (shift & ssCtrl ? scCtrl : 0) |
           (shift & ssAlt ? scAlt : 0);
}

// The parts of a stored value; the inverse of ShortCut.
constexpr int ShortCutKey(TShortCut shortCut) {
    return shortCut & scKeyMask;
}
constexpr TShiftState ShortCutShift(TShortCut shortCut) {
    return (shortCut & scShift ? ssShift : 0u) | (shortCut & scCtrl ? ssCtrl : 0u) |
           (shortCut & scAlt ? ssAlt : 0u);
}

// The text a menu shows beside an item's caption for its shortcut: "Ctrl+A", "Shift+F1".
// A key other than a letter, a digit or a function key shows its shift keys only.
Text ShortCutToText(TShortCut shortCut);
