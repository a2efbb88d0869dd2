// The argument lists of the tags that carry objects rather than attributes:
// group numbers, the first baseline, the tags switch, macro definitions,
// typed private data, OpenType features, link fields, hyperlinks and index
// entries. Each handler fills the reader state's fields that travel to the
// client with the family's event.
#pragma once
#include <cstdint>

#include "tags/tag_parser.h"

// A sane bound on the host's OpenType feature count: more is refused.
constexpr int32_t kFeatureCountMax = 4096;

void ParseNumberListArgs(TagReaderState* state, int16_t element, int16_t subElement, int32_t user1,
                         int32_t user2);
void ParseFirstBaselineArgs(TagReaderState* state, int16_t element, int16_t subElement, int32_t user1,
                            int32_t user2);
void ParseSwitchArg(TagReaderState* state, int16_t element, int16_t subElement, int32_t user1, int32_t user2);
// user1: 1 for "&!2", whose second element is the argument separator.
void ParseMacroDefinitionArgs(TagReaderState* state, int16_t element, int16_t subElement, int32_t user1,
                              int32_t user2);
void ParseDataTypeArgs(TagReaderState* state, int16_t element, int16_t subElement, int32_t user1,
                       int32_t user2);
#if VY_HOST != 6
void ParseOpenTypeFeatureArgs(TagReaderState* state, int16_t element, int16_t subElement, int32_t user1,
                              int32_t user2);
#endif
// user1: 1 for "&Cb" (a leading anchor number), 0 for "&Ce".
void ParseLinkArgs(TagReaderState* state, int16_t element, int16_t subElement, int32_t user1, int32_t user2);
// user1: 1 for "&Yb" (a leading anchor number), 0 for "&Ye".
void ParseHyperlinkArgs(TagReaderState* state, int16_t element, int16_t subElement, int32_t user1,
                        int32_t user2);
// user1: 1 for "XC", 0 for "XI".
void ParseIndexEntryArgs(TagReaderState* state, int16_t element, int16_t subElement, int32_t user1,
                         int32_t user2);

void InstallItemTagHandlers(TagListHandlers* handlers);
