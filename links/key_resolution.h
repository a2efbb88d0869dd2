// Key resolution: the effective key of a link is its stored key, the key of
// a neighbouring key link (in its group or table, or in the text before or
// after it), or its own content (text, or a picture's file name). A key's
// braced part, between the last '{' and the last '}', stands for the part
// another link supplies. Keys hold at most 255 units.
#pragma once
#include <cstdint>

#include "data/link_record.h"
#include "support/host_types.h"

struct DataDescriptor;

// Replaces the link's key by its effective key; 1 when it came from another
// link. For a selection link S and E are its marker positions; for a box
// link textLink is 0 and S = E = 0.
int16_t ResolveLinkKey(LinkRecord* link, HostItem box, int16_t textLink, int16_t keepBraces, int32_t start,
                       int32_t end);
// The nearest key link in the box's story after (after = 1) or before the
// position; a link keyed from its contents comes with its text as key.
int16_t FindKeyLinkInText(LinkRecord* found, HostItem textBox, int16_t after, int32_t position);
// The first key link inside an item, depth first.
int16_t FindGroupKeyLink(LinkRecord* found, HostItem item);
// Merges source into destination (256 units); with source == destination it
// only removes the braces (unless kept).
void MergeBracedKey(UChar* destination, const UChar* source, int16_t keepBraces);
bool KeyMatchesFilter(const UChar* key, const UChar* filter);
// 0 when the prefixed key would not fit (the key is then unchanged).
int16_t ApplyKeyPrefix(LinkRecord* link, const DataDescriptor* descriptor);
// The text [start, end) of the box's story as a key; with whole set a
// chained box gives only the text it shows. 1 unless the runs cannot be read.
int16_t KeyFromContents(LinkRecord* link, HostItem textBox, int32_t start, int32_t end, int16_t whole);
// The picture file's base name as key; 1 when the box has a picture path.
int16_t KeyFromPictureName(LinkRecord* link, HostItem pictureBox);
