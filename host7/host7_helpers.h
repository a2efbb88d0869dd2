// What only the host-7 build has: a file's dates set (and read) by volume,
// folder id and name through a host file object, and a colour's
// record from the front document's colour list.
#pragma once
#include <cstdint>

#include "support/host_protocol.h"
#include "support/host_types.h"

#if VY_HOST == 7
// The name buffer handed to the host: names of 260 bytes or more answer -37.
constexpr int kFileObjectNameSize = 260;

// Sets both 32-bit dates (flag as the host takes it, 0 for both); the file
// object is released whether or not that succeeded, and the result passes
// through the host's result handler, whose answer is returned.
[[nodiscard]] OSErr SetFileDatesByLocation(int16_t volume, int32_t folderId, const char* name,
                                           uint32_t firstDate, uint32_t secondDate, int16_t flag);
// The same path for reading the two dates.
[[nodiscard]] OSErr GetFileDatesByLocation(int16_t volume, int32_t folderId, const char* name,
                                           uint32_t* outFirstDate, uint32_t* outSecondDate);
// The colour's record (kColorSpecSize bytes) from the current
// document's colour list, through the result handler.
[[nodiscard]] OSErr GetDocColorSpec(int32_t colorId, uint8_t* outSpec);
#endif
