// The item tags' argument lists ("&tb", "&pb", "&nb", "&lb" with their "u"
// and "2" forms) into the item description of the reader state, the
// pieces the table tags share with them, and the check of a picture path
// that comes from tagged text.
#pragma once
#include <cstdint>

#include "tags/tag_arguments.h"

// The list handler the tag parser calls for every item tag: kind is
// ITEMTAG_..., variant the ITEMVARIANT_ bits.
void ParseBoxArgs(TagReaderState* state, int16_t element, int16_t subElement, int32_t kind, int32_t variant);
void ParseTextBoxArgs(TagReaderState* state, int16_t element, int16_t subElement, int32_t variant);
void ParsePictureBoxArgs(TagReaderState* state, int16_t element, int16_t subElement, int32_t variant);
void ParseEmptyBoxArgs(TagReaderState* state, int16_t element, int16_t subElement, int32_t variant);
void ParseLineArgs(TagReaderState* state, int16_t element, int16_t subElement, int32_t variant);

// The start of every item: the host's default record of the kind, reset
// unless the reader keeps item defaults, then the shared start.
void InitBoxSpec(TagReaderState* state, uint8_t contentKind, uint8_t shape, int32_t tagKind, int32_t variant);
// The blend record as every item and row starts it: linear, colour 1,
// shade and opacity 100 %, angle 0.
void ResetBlendRecord(uint8_t* blend);
// Element index to argument number (-1: past the kind's last argument).
int16_t MapBoxArgIndex(int32_t variant, int16_t element);
int16_t MapLineArgIndex(int32_t variant, int16_t element);
// Arguments 0 to 15, shared by every item.
void ParseBoxCommonArg(TagReaderState* state, int16_t argument, int16_t subElement);
// Background colour and blend, background shade and opacity, into a record
// and blend of the caller's: the item's or a table row's.
struct BackgroundTarget {
  int16_t* color;      // the colour id
  int16_t noneValue;   // what "n" stores in it, or
  uint8_t* noneFlags;  // where "n" sets noneBit instead (then color keeps its id)
  uint8_t noneBit;
  Fixed* shade;
  Fixed* opacity;
  uint8_t* blend;
  uint8_t* blendGiven;
};
void ParseColorOrBlendArg(TagReaderState* state, int16_t subElement, const BackgroundTarget& target);
void ParseShadeArg(TagReaderState* state, int16_t subElement, const BackgroundTarget& target);
// The text-box arguments from the insets on (argument numbers 18 to 24 of
// a text box) and the picture-box arguments from the fit on (16 to 26):
// the table cells continue with them.
void ParseTextBoxArg(TagReaderState* state, int16_t argument, int16_t subElement);
void ParsePictureBoxArg(TagReaderState* state, int16_t argument, int16_t subElement);
// The end step that all unanchored items share: the "&o" offset, for an
// item placed by a plain position.
void AddFollowingOffset(TagReaderState* state);
// Text boxes and cells: bit 0x400 of the text flags, set when the insets differ.
void MarkInsetsDiffer(uint8_t* record);
// The shared start of the text and picture boxes' own fields.
void StartTextBoxFields(TagReaderState* state);
void StartPictureBoxFields(TagReaderState* state);

// Numbers of the item lists: the token read as points, degrees, a
// percentage or a whole number within a range (clamped, or a problem when
// strict); false when the problem is set.
[[nodiscard]] bool ReadPointsToken(TagReaderState* state, Fixed* out, Fixed minimum, Fixed maximum);
[[nodiscard]] bool ReadDegreesToken(TagReaderState* state, Fixed* out, Fixed minimum, Fixed maximum);
[[nodiscard]] bool ReadPercentToken(TagReaderState* state, Fixed* out, Fixed minimum, Fixed maximum);
[[nodiscard]] bool ReadWholeToken(TagReaderState* state, int32_t* out, int16_t minimum, int16_t maximum,
                                  bool strict);
// The same for a text of the caller's in place of the token.
[[nodiscard]] bool ReadNumberText(TagReaderState* state, const UChar* text, Fixed* out, NumberArgFlags flags,
                                  Fixed minimum, Fixed maximum);

// Whether a picture path from tagged text may be looked up at all: no UNC
// or device name, no "..", no wildcard, no stream or control character.
bool IsSafePicturePath(const char* path);
// Where the picture of a path lies: a relative path in the first of the
// folders (Windows paths) that holds it, an absolute path only under the
// data root. False, with nothing touched, for a path that is not safe or
// lies elsewhere; exists (optional) answers whether the file is there.
typedef bool (*PictureFileExists)(const char* windowsPath);
[[nodiscard]] bool ResolvePicturePath(const char* path, const char* const* folders, int32_t folderCount,
                                      const char* dataRoot, PictureFileExists exists, char* outPath,
                                      int32_t capacity);

// Where the client puts the item the last item tag described: an anchored
// item into the story at *position (which moves past it), any other item on
// the spread; a picture file is looked up in the folders or under the data
// root.
struct ItemPlacement {
  HostStory story;
  int32_t* position;
  int16_t spread;
  const char* const* pictureFolders;
  int32_t folderCount;
  const char* dataRoot;
  PictureFileExists exists;
};
// The host's error, or -43 when the box was made but its picture file was
// not found where it may be looked for (the box is then empty).
[[nodiscard]] OSErr CreateSpecItem(TagReaderState* state, const ItemPlacement& placement, HostItem* outItem);
// Gives a picture box (or picture cell) the picture fields the last item
// tag set: scales, offsets, angle, skew and the letter "p". An import
// resets them, so they are given again once the picture is in.
[[nodiscard]] OSErr ApplySpecPictureFields(const TagReaderState* state, HostItem box);
// The record and the rows and columns the host makes a table of; a table
// starts out with text cells (the shared part of CreateSpecItem).
[[nodiscard]] OSErr CreateItemFromRecord(TagReaderState* state, const uint8_t* record, const ItemPlacement& placement,
                                         bool anchored, int32_t rows, int32_t columns, const char* picturePath,
                                         HostItem* outItem);
