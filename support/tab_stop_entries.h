// One tab stop of the build's host read field by field, whatever the
// entry's layout: host 8's 16-byte entries and the 8-byte entries of hosts 7
// and 6 (support/attribute_records.h and host7/tab_stops.h give both).
#pragma once
#include <cstdint>

#include "support/host_types.h"

// Host 8 keeps 16-byte entries, hosts 7 and 6 8-byte ones.
constexpr int32_t kTabStopEntryBytes = VY_HOST == 8 ? 16 : 8;

struct TabStopFields {
  Fixed position;
  int32_t alignment;    // 0, 1, 2, or 3: on a character
  int32_t alignChar;    // 1 ".", 2 ",", else a character; 0 none
  int32_t firstLeader;  // the first of a two-character leader; 0 none
  int32_t leader;       // the only, or the second, leader character; 0 none
};

// Characters come as units of the build's text (UCharCode): UTF-16 in hosts
// 8 and 7, Windows Latin bytes in host 6.
void ReadTabStop(const uint8_t* entry, TabStopFields* out);
