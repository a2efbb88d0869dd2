// What the stand-in offers the item and table tags of tagged text: default
// item records and bitmap frame resources that tests set, and the items
// made from the records the reader fills.
#pragma once
#include <cstdint>
#include <vector>

namespace vyhost {

// The default record of a host item id (4 text box, 21 picture box, 15 box
// without content, 27 line, 14 table): its bytes, and the size the host
// claims for it (which a careful caller does not take on trust).
void SetDefaultItemRecord(int16_t kind, const std::vector<uint8_t>& bytes, int32_t claimedSize);
// The ids of the 'FRAM' resources, in resource order.
void SetFrameResources(const std::vector<int32_t>& ids);
void ResetTagItems();

}  // namespace vyhost
