// The table tags' argument lists ("&ts", "&tsu", "&trs", "&tcs", "&tcp")
// into the table, row and cell descriptions of the reader state, the
// size, grow and alignment forms they share, and the tables a client makes
// of them.
#pragma once
#include <cstdint>

#include "tags/box_tags.h"

// The list handler the tag parser calls for the table family: user1 0 a
// table (user2 its variant), 1 a row, 2 a text cell, 3 a picture cell.
void ParseTableFamilyArgs(TagReaderState* state, int16_t element, int16_t subElement, int32_t user1, int32_t user2);
void ParseTableArgs(TagReaderState* state, int16_t element, int16_t subElement, int32_t variant);
void ParseRowArgs(TagReaderState* state, int16_t element, int16_t subElement);
void ParseTextCellArgs(TagReaderState* state, int16_t element, int16_t subElement);
void ParsePictureCellArgs(TagReaderState* state, int16_t element, int16_t subElement);

// Element index to argument number for the tags version (-1: none).
int16_t MapTableArgIndex(int32_t variant, int16_t element, Fixed tagsVersion);

// The forms; each false with the problem set.
[[nodiscard]] bool ParseSizeSpec(TagReaderState* state, const UChar* text, SizeSpec* record, bool starAllowed,
                                 Fixed minimum, Fixed maximum);
[[nodiscard]] bool ParseGrowSpec(TagReaderState* state, const UChar* text, GrowSpec* record, Fixed minimum,
                                 Fixed maximum);
// Reads the part after a "^" into the record and cuts it off the text.
[[nodiscard]] bool SplitCaretSpec(TagReaderState* state, UChar* text, GrowSpec* record, Fixed minimum, Fixed maximum);
[[nodiscard]] bool ParseCellTabSpec(TagReaderState* state, const UChar* text, CellAlignSpec* record);
// A size with its "|", ":", "[" and "]" parts; a part whose record is null
// is malformed.
[[nodiscard]] bool ParseSizeList(TagReaderState* state, const UChar* text, SizeSpec* main, bool starAllowed,
                                 CellAlignSpec* align, SizeSpec* colon, SizeSpec* open, SizeSpec* close);

// Makes the table the last table tag described (anchored or on the
// spread, as the item placement says), with its rows and columns of cells.
[[nodiscard]] OSErr CreateSpecTable(TagReaderState* state, const ItemPlacement& placement, HostItem* outTable);
// Gives a text cell of a table what the last text cell tag set of it.
[[nodiscard]] OSErr ApplyTextCellSpec(TagReaderState* state, HostItem cell);
