// The virtual tick clock: delays advance it at once, and a reset restarts it.
#include <gtest/gtest.h>

#include "host/core/clock.h"
#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"

TEST(ClockTest, VirtualDelaysAdvanceAtOnceAndResetRestarts) {
  vyhost::ResetStandIn();
  uint32_t start = vyhost::HostGetTickCount();
  vyhost::HostDelay(60 * 3600);  // an hour, without waiting for it
  EXPECT_EQ(start + 60 * 3600, vyhost::HostGetTickCount());
  EXPECT_EQ(60u * 3600, vyhost::DelayedTicks());
  vyhost::ResetStandIn();
  EXPECT_EQ(start, vyhost::HostGetTickCount());
  EXPECT_EQ(0u, vyhost::DelayedTicks());
}
