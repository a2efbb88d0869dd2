// The stand-in's composer: a fixed advance per character (half the size,
// times the horizontal scale), greedy word wrap, columns with a gutter,
// chains of boxes and overflow. It fills each text box's 76-byte line
// records (support/line_record.h). Layout is lazy: a story is composed when
// something asks for its lines and it changed since.
#pragma once
#include <cstdint>

#include "host/document/model.h"

namespace vyhost::doc {

// The advance of one character with these attributes.
Fixed CharAdvance(const CharAttrs& attrs);

// Composes the story's boxes when its layout is stale.
void EnsureLayout(Story& story);

// The box showing the text offset and where the offset stands in it (from
// the left edge and the top of its column). False when no box shows it
// (the text is overset) or the story has no box.
bool LocateOffset(Story& story, int32_t offset, HostItem* outBox, Fixed* outAcross, Fixed* outDown);

// The left edge and top of a text box's column (from 0) in spread
// coordinates: what a line record's horizontal and vertical lengths count from.
void ColumnOrigin(const Item& box, int32_t column, Fixed* outLeft, Fixed* outTop);

}  // namespace vyhost::doc
