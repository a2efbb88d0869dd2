// What the plug-in reported through the host's error state.
#pragma once
#include <cstdint>
#include <vector>

namespace vyhost {
int16_t CurrentErrorState();
int ErrorStateDepth();
const std::vector<int16_t>& SignalledErrors();
}  // namespace vyhost
