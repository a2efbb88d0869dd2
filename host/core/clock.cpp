// The tick clock behind HostDelay and HostGetTickCount. The virtual clock
// starts at a fixed count so tests see the same ticks on every run.
#include "host/core/clock.h"

#include <chrono>
#include <thread>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/core/state.h"

namespace vyhost {
namespace {

constexpr uint32_t kVirtualStart = 3600;
bool gReal = false;
uint32_t gVirtualTicks = kVirtualStart;
uint64_t gDelayed = 0;

uint32_t RealTicks() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return (uint32_t)(std::chrono::duration_cast<std::chrono::milliseconds>(now).count() * 60 / 1000);
}

}  // namespace

void UseRealClock(bool real) { gReal = real; }
uint32_t CurrentTicks() { return gReal ? RealTicks() : gVirtualTicks; }
uint64_t DelayedTicks() { return gDelayed; }

void HostDelay(int32_t ticks) {
  if (ticks < 0) {
    RecordMisuse("delay of a negative number of ticks");
    return;
  }
  gDelayed += (uint64_t)ticks;
  if (gReal)
    std::this_thread::sleep_for(std::chrono::milliseconds((int64_t)ticks * 1000 / 60));
  else
    gVirtualTicks += (uint32_t)ticks;
}

uint32_t HostGetTickCount() { return CurrentTicks(); }

void ResetClock() {
  gReal = false;
  gVirtualTicks = kVirtualStart;
  gDelayed = 0;
}

}  // namespace vyhost
