// What assistive tools are told of a multi-line box: its text, caret and selection in
// characters, and its edits. A private header of the layer: only the box's own units include it.
// - Why not the editing component's own: it counts every offset from the start of the text, for
//   each change and each caret move whether a tool listens or not, so a key at the end of a
//   million lines paid for it twice.
// - This one measures from the nearer end of the text, and not at all where the text is ASCII;
//   the box tells it of changes only while a tool listens.
#pragma once

// Makes the boxes' description this one, in place of the component's; a later call does
// nothing. Called once a box exists: the component puts its own in place with its first box,
// and the factory installed last is asked first.
void InstallMemoAccessibility();
