// Crossings between the plug-in's strings (UStr and Windows Latin byte
// strings) and the host's string objects. Every host string, string holder
// and converted text made here is released here before returning.
#pragma once
#include <cstdint>

#include "support/host_protocol.h"
#include "support/host_types.h"
#include "support/ustr.h"

// ---- host strings --------------------------------------------------------------
// The copies cut to their capacity as the string library does: 0 when
// everything fitted, -1 when cut or when nothing could be copied; the
// destination stays terminated.

#if VY_HOST == 6
// Host 6 has no string objects: it hands text over as length-prefixed
// Windows Latin strings.
[[nodiscard]] int16_t UStrAppendHostString(UChar* dst, int32_t capacity, const uint8_t* counted);
[[nodiscard]] int16_t UStrFromHostString(UChar* dst, int32_t capacity, const uint8_t* counted);
#else
[[nodiscard]] int16_t UStrAppendHostString(UChar* dst, int32_t capacity, HostString string);
[[nodiscard]] int16_t UStrFromHostString(UChar* dst, int32_t capacity, HostString string);
// A host string object of the text.
[[nodiscard]] OSErr NewHostStringOfUText(const UChar* text, HostString* outString);
// Through the host's 8-bit converter, whose text is taken as Windows Latin.
// An empty host string converts to no text (-1, destination unchanged).
[[nodiscard]] int16_t CStringAppendHostString(char* dst, int32_t capacity, HostString string);
[[nodiscard]] int16_t CStringFromHostString(char* dst, int32_t capacity, HostString string);
// Converts count units into newly allocated 8-bit text of *outByteCount
// bytes (its terminator included), to be freed with HostFreeConvertedText;
// *outSuccess tells whether text was made. Bad arguments are reported through
// the host's error state: 8 no flag, 4 count <= 0, 5 no units, 6 no byte
// count, 7 no text slot.
void ConvertHostText(const char16_t* units, int32_t count, int32_t* outByteCount, char** outText,
                     bool* outSuccess);
#endif

// ---- messages, registration -----------------------------------------------------
// Entry of one of the plug-in's string lists (255 bytes at most, then the
// terminator); a missing entry gives an empty text.
void LoadStrqCString(char* out, int16_t listId, int16_t entry);
void LoadStrqUString(UChar* out, int32_t capacity, int16_t listId, int16_t entry);
// The host's error number for the text (0 when it cannot be registered).
int16_t RegisterErrorText(const char* text);
[[nodiscard]] int16_t CallHostWithOwnResources(int32_t reserved, int16_t listId, int16_t undoEntry,
                                 int16_t redoEntry);

// ---- dialog items -------------------------------------------------------------
[[nodiscard]] OSErr SetItemUText(HostDialog dialog, int16_t item, const UChar* text);
[[nodiscard]] OSErr SetControlUText(HostDialog dialog, int16_t item, const UChar* text, int32_t flag);
[[nodiscard]] OSErr GetControlUText(HostDialog dialog, int16_t item, UChar* out, int32_t capacity,
                      int32_t value1, int32_t value2);
[[nodiscard]] OSErr SetComboUText(HostDialog dialog, int16_t item, const UChar* text, int32_t value1,
                    int32_t value2);
[[nodiscard]] OSErr GetComboUText(HostDialog dialog, int16_t item, UChar* out, int32_t capacity,
                    int32_t value1, int32_t value2, int32_t value3);
[[nodiscard]] OSErr SetListItemUText(HostDialog dialog, int16_t item, int32_t index, const UChar* text);
[[nodiscard]] OSErr AppendListItemUText(HostDialog dialog, int16_t item, const UChar* text);
[[nodiscard]] OSErr GetListItemUText(HostDialog dialog, int16_t item, int32_t index, UChar* out,
                       int32_t capacity);
// A null title answers 12 without asking the host.
[[nodiscard]] OSErr SetDialogUTitle(const UChar* title);
[[nodiscard]] OSErr SetControlUHelp(HostDialog dialog, int16_t item, const UChar* help);

// ---- colours, fonts, style-sheet names -------------------------------------------
[[nodiscard]] OSErr FindColorByCName(int32_t document, const char* name, int32_t* outColor);
// The name goes into a 256-byte byte string whatever the result.
[[nodiscard]] OSErr GetColorCName(int32_t document, int32_t color, int32_t value1, int32_t value2,
                    char* outName);
// The name (256 bytes) comes back in the host's spelling when found.
[[nodiscard]] bool FindFontByCName(int32_t document, char* inOutName, int32_t value1, int32_t value2);

// A host style-sheet record's name: 64 UTF-16 units (hosts 7 and 6: 64
// Windows Latin bytes, the rest up to 128 zero), then a 32-bit length.
constexpr int kStyleNameUnits = 64;
constexpr int kStyleNameLengthOffset = 128;
// At most 63 units (bytes) are stored and terminated; the length field says
// how many. Reading clamps a stored length above 63 to what the field can
// hold.
void SetStyleSheetUName(uint8_t* record, const UChar* name);
void GetStyleSheetUName(const uint8_t* record, UChar* out);

// Through the host, in the host's unit codes; -1 when the text is no
// measurement.
[[nodiscard]] int16_t ParseMeasurement(const UChar* text, Fixed* outValue, int16_t defaultUnit);
[[nodiscard]] int16_t FormatMeasurement(Fixed value, int16_t unit, UChar* buffer, int32_t capacity);
