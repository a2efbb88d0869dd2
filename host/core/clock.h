// The stand-in's tick clock (1/60 s): virtual in tests, where a delay
// advances it at once, or real for velarion-host.
#pragma once
#include <cstdint>

namespace vyhost {

// Real time for velarion-host; virtual (the default after a reset) for tests.
void UseRealClock(bool real);
// The tick count now, and the ticks all delays have asked for since the reset.
uint32_t CurrentTicks();
uint64_t DelayedTicks();

}  // namespace vyhost
