// Activation and the function tables per build: each build is accepted by
// its own host alone, obtains its tables by that host's protocol, and a
// failed request fails activation.
#include <gtest/gtest.h>

#include "host/core/standin.h"
#include "host/testkit/plugin_test.h"
#include "support/host_interface.h"

namespace {

// Counts the table requests of one attempt. The counting functions raise it before comparing it
// with gFailAt, so the first request is number 1 and a gFailAt of 0 refuses none.
int gRequests;
int gFailAt;

// Each build uses one of the two counting functions, since the discarded branch of the if
// constexpr below is no use of the other; hence the attribute.
[[maybe_unused]] OSErr CountingRequest(uint32_t code, const uint32_t* list, int32_t length, HostHandle* out) {
  if (++gRequests == gFailAt) return kParamErr;
  return vyhost::StartupRecord()->HostGetFunctionTable(code, list, length, out);
}

[[maybe_unused]] OSErr CountingRequestAt(uint32_t key, uint32_t first, int32_t size, HostHandle* out) {
  if (++gRequests == gFailAt) return kParamErr;
  return vyhost::StartupRecord()->HostGetFunctionTableAt(key, first, size, out);
}

}  // namespace

using HostInterfaceTest = PluginTest;

TEST_F(HostInterfaceTest, TablesServeTheOperations) {
  HostHandle h = HostNewHandle(3);
  ASSERT_NE(0u, h);
  EXPECT_EQ(3, HostGetHandleSize(h));
  HostDisposeHandle(h);
  // In 16.16 this is 1.0 times 2.0, so the product must be scaled back to 2.0.
  EXPECT_EQ(0x20000, HostFixedMultiply(0x10000, 0x20000));
}

// Every host against this build: only its own accepts it and hands it tables.
TEST_F(HostInterfaceTest, OnlyTheBuildsOwnHostAcceptsIt) {
  ReleaseHostTables();
  struct Case {
    int host;
    uint32_t acceptsAt;
  } cases[] = {{8, 0x40C70014}, {7, 0x40A20014}, {6, 0x40500014}};
  for (const Case& c : cases) {
    vyhost::ResetStandIn(c.host);
    bool own = c.host == VY_HOST;
    EXPECT_EQ(c.acceptsAt, AcceptVersionOfHost(c.host));
    EXPECT_EQ(own ? 0 : ERR_ACTIVATION_FAILED, AcceptPluginWithHost(vyhost::ActivationRecord()))
        << "host " << c.host;
    EXPECT_EQ(own ? kPluginId : 0u, vyhost::AcceptedPlugin()) << "host " << c.host;
    EXPECT_EQ(own ? 0 : ERR_ACTIVATION_FAILED, ObtainHostTables(vyhost::StartupRecord()))
        << "host " << c.host;
    ReleaseHostTables();
    EXPECT_EQ(std::vector<std::string>{}, vyhost::Misuses()) << "host " << c.host;
  }
  vyhost::ResetStandIn();
  EXPECT_EQ(ERR_ACTIVATION_FAILED, AcceptPluginWithHost(nullptr));
  ASSERT_EQ(0, ObtainHostTables(vyhost::StartupRecord()));
}

TEST_F(HostInterfaceTest, AFailedRequestFailsActivation) {
  ReleaseHostTables();
  HostStartupRecord record = *vyhost::StartupRecord();
  if constexpr (kHostVersion == 8)
    record.HostGetFunctionTable = CountingRequest;
  else
    record.HostGetFunctionTableAt = CountingRequestAt;
  // Each pass fails one request later: at 3, two requests have succeeded before the refusal. The
  // EXPECT_GE below proves that request 4 exists, so no pass ran past the last one.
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
  // The successful attempt above left the interface holding a pointer to the local record, and the
  // two refused calls return before changing it. This call replaces it before record goes out of
  // scope.
  ASSERT_EQ(0, ObtainHostTables(vyhost::StartupRecord()));
}

#if VY_HOST == 6
// The save-targets function is optional: asking for it never fails start-up.
TEST_F(HostInterfaceTest, TheOptionalTableIsObtainedOnlyWhenOffered) {
  EXPECT_EQ(0, ObtainOptionalHostTable(kHost6OptionalGroupKey));
  vyhost::OfferSaveTargets(false);
  EXPECT_EQ(ERR_ACTIVATION_FAILED, ObtainOptionalHostTable(kHost6OptionalGroupKey));
  EXPECT_EQ(ERR_ACTIVATION_FAILED, ObtainOptionalHostTable(0x00010000));  // not an optional group
}
#endif
