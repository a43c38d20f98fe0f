// What a screen reader says for a caption drawn for the eye: letter-spaced words closed up,
// Latin look-alikes inside Cyrillic words read as Cyrillic, no closing colon, and capitals in
// sentence case, which speech engines read as words rather than letter by letter. Pure: no
// widgets. It knows these rules only: a word without a Cyrillic letter stays as written, so a
// caption drawn wholly in look-alikes gets its name from the layout (ControlDesc's
// accessibleName), and which controls are named at all is the layout reader's choice.
#pragma once

#include "Text.h"

Text SpokenCaption(const Text& shown);
