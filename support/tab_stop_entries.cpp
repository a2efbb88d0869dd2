// Tab stops read from the host's entries of each build: host 8 keeps the
// characters as UTF-16 units, hosts 7 and 6 as Windows Latin codes that the
// tab-stop conversions turn into the build's units.
#include "support/tab_stop_entries.h"

#include "host7/tab_stops.h"
#include "support/attribute_records.h"
#include "support/record.h"

static_assert(kTabStopEntryBytes == (VY_HOST == 8 ? kTabStopSize8 : kTabStopSizeOld));

void ReadTabStop(const uint8_t* entry, TabStopFields* out) {
  out->position = RecGetI32(entry, kTabStopPositionOffset);
#if VY_HOST == 8
  out->alignment = RecGetU16(entry, kTabStopAlignOffset);
  out->alignChar = RecGetI32(entry, kTabStopAlignCharOffset);
  out->firstLeader = RecGetU16(entry, kTabStopLeadFillOffset);
  out->leader = RecGetU16(entry, kTabStopFillOffset);
#else
  out->alignment = entry[kTabStopAlignOffset];
  out->alignChar = UCharCode(GetTabAlignChar(entry));
  UChar first = 0, second = 0;
  UnpackTabLeaderChars(entry, &first, &second);
  out->firstLeader = UCharCode(first);
  out->leader = UCharCode(second);
#endif
}
