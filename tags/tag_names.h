// Names in tagged text and the host's ids, both ways: style sheets, H&Js and
// line styles through the document's lists; colours and fonts through the
// host's tables; frames, arrowheads and blend styles from fixed tables.
#pragma once
#include <cstdint>

#include "support/host_types.h"
#include "support/ustr.h"

// A frame lookup's answer: a line style (bitmap 0) or a bitmap frame (1).
struct FrameStyleRef {
  uint8_t bitmap;
  int16_t id;
};

// Colour and font names reach the host as Windows Latin of at most 63 bytes.
constexpr int32_t kHostNameMaxBytes = 63;

// A unit of the build's text as the host's UTF-16 unit: the same unit, or
// in the host-6 build a Windows Latin byte turned into its character.
char16_t HostUnitOf(UChar unit);

#if VY_HOST != 6
[[nodiscard]] bool FindListItemByName(int32_t* outId, int16_t* outIndex, int16_t kind, const UChar* name,
                                      int32_t length, HostDocument document);
#endif
// Host 6 answers a style sheet's 1-based number as its id (its lookups
// take the name cut to 63 bytes).
// With a record buffer, the style sheet is read into it too (false when
// that fails).
[[nodiscard]] bool FindCharStyleByName(uint8_t* outRecord, const UChar* name, HostDocument document,
                                       int32_t* outId);
[[nodiscard]] bool FindParaStyleByName(uint8_t* outRecord, const UChar* name, HostDocument document,
                                       int32_t* outId);
[[nodiscard]] bool FindLineStyleByName(const UChar* name, HostDocument document, int16_t* outId);
[[nodiscard]] bool FindHJByName(const UChar* name, HostDocument document, int16_t* outId);
[[nodiscard]] bool FindFrameStyle(const UChar* name, HostDocument document, FrameStyleRef* outRef);
// outName (optional) takes the name, at most 32 bytes with the terminator.
[[nodiscard]] bool GetFrameStyleName(char* outName, int16_t frameId);
// Null for an index outside 0 to 5.
const char* GetArrowheadName(int32_t index);
// outIndex is left as it was when the name is none of the table.
[[nodiscard]] bool FindArrowhead(const UChar* name, uint8_t* outIndex);
// -1 when the name is no blend style.
int16_t FindBlendStyle(const UChar* name);
int16_t BlendIndexFromHost(const uint8_t* record);
// Null for an index outside 0 to 6.
const char* GetBlendShortName(int32_t index);
void SetBoxBlend(int16_t index, uint8_t* target);
[[nodiscard]] bool FindColorByName(const UChar* name, HostDocument document, int16_t* outId);
// outName holds 256 bytes.
[[nodiscard]] bool GetColorName(char* outName, int16_t colorId, HostDocument document);
[[nodiscard]] bool FindFontByName(int16_t* outId, const UChar* name);
// The font's name (256 bytes), empty when the host has none by that id.
void GetFontName(char* outName, int16_t fontId);
// The name of the entry of that id in the document's list of kind
// (capacity units); false and empty when there is none.
[[nodiscard]] bool GetListEntryNameById(UChar* outName, int32_t capacity, int16_t kind, int32_t id,
                                        HostDocument document);
// The name of the document's H&J of that id (capacity units).
[[nodiscard]] bool GetHJNameById(UChar* outName, int32_t capacity, int32_t id, HostDocument document);
// Disposes the host handle in the record's second 32-bit word, if any, and
// clears the word.
void FreeHeldHandle(uint8_t* record);
