// Style-sheet prefixes in text: "@name:" applies a paragraph style; at the
// start of a line "@name=" begins a definition line whose tags fill the
// paragraph or character style-sheet record being defined.
#pragma once
#include <cstdint>

#include "tags/tag_reader.h"

// Called with the "@" read: 1 accepted, 0 declined (the scan loop saved the
// input before and puts it back).
int16_t ParseStyleSheetPrefix(TagReaderState* state);
// Makes the paragraph style of the id the one in force, with its attributes,
// tab list and character style; the document's first style sheets when the
// document has none by that id.
void ApplyParaStyle(TagReaderState* state, int32_t id);
// Finishing TAGEVENT_PARA_STYLE: the name is looked up again and applied.
void FinishParaStyleEvent(TagReaderState* state);
