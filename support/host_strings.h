// Crossings between the plug-in's strings (UStr and Windows Latin byte
// strings) and the host's string objects. Every host string, string holder
// and converted text made here is released here before returning.
#pragma once
#include <cstdint>

#include "support/host_types.h"
#include "support/ustr.h"

// ---- host strings --------------------------------------------------------------
// The copies cut to their capacity as the string library does: 0 when
// everything fitted, -1 when cut or when nothing could be copied; the
// destination stays terminated.

int16_t UStrAppendHostString(UChar* dst, int32_t capacity, HostString string);
int16_t UStrFromHostString(UChar* dst, int32_t capacity, HostString string);
// Through the host's 8-bit converter, whose text is taken as Windows Latin.
// An empty host string converts to no text (-1, destination unchanged).
int16_t CStringAppendHostString(char* dst, int32_t capacity, HostString string);
int16_t CStringFromHostString(char* dst, int32_t capacity, HostString string);
// Converts count units into newly allocated 8-bit text of *outByteCount
// bytes (its terminator included), to be freed with HostFreeConvertedText;
// *outSuccess tells whether text was made. Bad arguments are reported through
// the host's error state: 8 no flag, 4 count <= 0, 5 no units, 6 no byte
// count, 7 no text slot.
void ConvertHostText(const char16_t* units, int32_t count, int32_t* outByteCount, char** outText,
                     bool* outSuccess);
