/*
 * Builds Russian phrases from `_w` literals and picks noun forms by a count's last digits.
 */
#include "Wording.h"

#include "SysError.h"

Text PluralForm(long long count, const Text& one, const Text& few, const Text& many) {
    const long long last = count % 10, lastTwo = count % 100;
    if (last == 1 && lastTwo != 11) {
        return one;
    }
    // 112 ends in 2 but its lastTwo is 12, so it falls to `many`; 102 gets `few`.
    if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14)) {
        return few;
    }
    return many;
}

Text Quoted(const Text& text) {
    return "«"_w + text + "»"_w;
}

Text SystemErrorWords(int error) {
    const Text system = RussianSysErrorMessage(error);
    if (!system.IsEmpty()) {
        return system + ", код ошибки "_w + IntToStr(error);
    }
    return "системная ошибка "_w + IntToStr(error);
}
