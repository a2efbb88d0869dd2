// The argument lists of the paragraph-format tags (tab stops, paragraph
// format, rules, drop caps, keep together) and of the item offset: list
// handlers that build a working copy in the reader state and commit it to
// the target record only when the whole list read without a problem.
#pragma once
#include <cstdint>

#include "tags/tag_parser.h"

// At most this many tab stops in one paragraph.
constexpr int32_t kTabStopMax = 64;

void ParseTabStopArgs(TagReaderState* state, int16_t element, int16_t subElement, int32_t user1, int32_t user2);
void ParseParagraphFormatArgs(TagReaderState* state, int16_t element, int16_t subElement, int32_t user1,
                              int32_t user2);
// user1: 1 the rule above, 0 the rule below.
void ParseRuleArgs(TagReaderState* state, int16_t element, int16_t subElement, int32_t user1, int32_t user2);
void ParseDropCapArgs(TagReaderState* state, int16_t element, int16_t subElement, int32_t user1, int32_t user2);
void ParseKeepTogetherArgs(TagReaderState* state, int16_t element, int16_t subElement, int32_t user1,
                           int32_t user2);
void ParseOffsetArgs(TagReaderState* state, int16_t element, int16_t subElement, int32_t user1, int32_t user2);

void InstallParagraphListHandlers(TagListHandlers* handlers);
