// Obtaining the host's function tables through the start-up protocol.
#include <gtest/gtest.h>

#include "host/core/standin.h"
#include "host/testkit/plugin_test.h"
#include "support/host_interface.h"

namespace {

int gRequests;
int gFailAt;

OSErr CountingRequest(uint32_t code, const uint32_t* list, int32_t length, HostHandle* out) {
  if (++gRequests == gFailAt) return kParamErr;
  return vyhost::StartupRecord()->HostGetFunctionTable(code, list, length, out);
}

}  // namespace

using HostInterfaceTest = PluginTest;

TEST_F(HostInterfaceTest, TablesServeTheOperations) {
  HostHandle h = HostNewHandle(3);
  ASSERT_NE(0u, h);
  EXPECT_EQ(3, HostGetHandleSize(h));
  HostDisposeHandle(h);
  EXPECT_EQ(0x20000, HostFixedMultiply(0x10000, 0x20000));
}

TEST_F(HostInterfaceTest, AFailedRequestFailsActivation) {
  ReleaseHostTables();
  HostStartupRecord record = *vyhost::StartupRecord();
  record.HostGetFunctionTable = CountingRequest;
  for (gFailAt = 1; gFailAt <= 4; gFailAt++) {
    gRequests = 0;
    EXPECT_EQ(ERR_ACTIVATION_FAILED, ObtainHostTables(&record)) << gFailAt;
  }
  gRequests = 0;
  gFailAt = 0;
  EXPECT_EQ(0, ObtainHostTables(&record));
  EXPECT_GE(gRequests, 4);
  HostStartupRecord empty = {};
  EXPECT_EQ(ERR_ACTIVATION_FAILED, ObtainHostTables(&empty));
  EXPECT_EQ(ERR_ACTIVATION_FAILED, ObtainHostTables(nullptr));
  ASSERT_EQ(0, ObtainHostTables(vyhost::StartupRecord()));
}
