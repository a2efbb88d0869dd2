// What tests may set of the item queries the tagged-text writer makes: the
// blend record (28 bytes, the host's layout) an item answers.
#pragma once
#include <cstdint>
#include <vector>

#include "support/host_types.h"

namespace vyhost {

constexpr int32_t kItemBlendRecordSize = 28;
void SetItemBlend(HostItem item, const std::vector<uint8_t>& blend);
void ResetItemBlends();

}  // namespace vyhost
