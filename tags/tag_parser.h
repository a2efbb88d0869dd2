// The tag parser: one item of a tag per call (a style letter, a value or
// name tag, an escape, a family name with its arguments), applied to the
// records the definition mode selects. The lists that fill item, table,
// paragraph and other records are read by the handlers installed in
// gTagListHandlers; a missing handler reads its list and keeps nothing.
#pragma once
#include <cstdint>

#include "tags/tag_arguments.h"
#include "tags/tag_reader.h"

struct TagListHandlers {
  TagListHandler tabs;           // "*t"
  TagListHandler paraFormat;     // "*p"
  TagListHandler rule;           // "*ra", "*rb" (user value 1 above)
  TagListHandler dropCap;        // "*d"
  TagListHandler keepTogether;   // "*kt"
  TagListHandler box;            // "&tb" "&pb" "&nb" "&lb" (user1 kind 0..3, user2 variant)
  TagListHandler offset;         // "&o"
  TagListHandler group;          // "&g"
  TagListHandler tagsSwitch;     // "&d"
  TagListHandler macroDefinition;  // "&!" (user value 1 for "&!2")
  TagListHandler table;          // "&ts" (variant), "&trs" (user1 1), "&tcs" "&tcp" (user1 2, 3)
  TagListHandler linkFields;     // "&Cb" (1), "&Ce" (0)
  TagListHandler hyperlinkFields;  // "&Ye" (0), "&Yb" (1)
  TagListHandler firstBaseline;  // "^f"
  TagListHandler indexFields;    // "XC" (1), "XI" (0); by default the first field is the text
  TagListHandler dataFields;     // "A"
  TagListHandler openType;       // "o"
};
extern TagListHandlers gTagListHandlers;

// The records a list handler changes: those the definition mode selects
// (the attributes in force, or those of the style sheet being defined).
uint8_t* TargetCharAttributes(TagReaderState* state);
uint8_t* TargetParaAttributes(TagReaderState* state);
uint8_t* TargetTabList(TagReaderState* state);

// The scan loop's tag hook.
void ParseTag(TagReaderState* state);

// Finishing the two events whose name the document lacked: the name kept in
// the style-sheet record being defined is looked up again.
void FinishCharStyleEvent(TagReaderState* state);
