// The update session: moving a selection over a replacement, growing its
// buffers, and building and taking it down when memory fails at any step.
#include "links/update_session.h"

#include <gtest/gtest.h>

#include "host/core/standin.h"
#include "host/testkit/plugin_test.h"
#include "support/host_interface.h"

namespace {

TEST(AdjustRangeAfterEdit, SelectionFollowsTheReplacedText) {
  // [10, 20) replaced by text now ending at 14 (six units shorter).
  struct Case {
    int32_t a, b, change;
    int32_t wantA, wantB;
  } cases[] = {
      {2, 5, 0, 2, 5},      // before the replacement: unchanged
      {10, 10, 0, 10, 10},  // at its start: unchanged
      {25, 30, 0, 19, 24},  // after it: moved by the change of length
      {20, 22, 0, 14, 16},  // from its old end on: moved too
      {12, 13, 0, 12, 13},  // inside and still inside the new text
      {12, 13, 1, 13, 14},  // a spacer went in at the start
      {12, 13, 2, 11, 12},  // a spacer was removed
      {16, 18, 0, 14, 14},  // inside, past the new end: onto the end
      {16, 18, 1, 13, 13},  // ... less the spacer put before the end
      {30, 5, 0, 5, 24},    // given the wrong way round: ordered first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << "-" << c.b << " change " << c.change);
    int32_t a = c.a, b = c.b;
    AdjustRangeAfterEdit(&a, &b, 14, 10, 20, 40, c.change);
    EXPECT_EQ(c.wantA, a);
    EXPECT_EQ(c.wantB, b);
  }
  // Clamped to the story.
  int32_t a = 35, b = 50;
  AdjustRangeAfterEdit(&a, &b, 14, 10, 20, 30, 0);
  EXPECT_EQ(29, a);
  EXPECT_EQ(30, b);
}

class UpdateSessionTest : public PluginTest {};

TEST_F(UpdateSessionTest, BuffersGrowInSteps) {
  UpdateSession* session = nullptr;
  ASSERT_EQ(1, BeginUpdateSession(&session, nullptr, kNoDocument));
  EXPECT_EQ(kRunBufferStartUnits, session->runCapacity);
  EXPECT_EQ(kValueStartUnits, session->valueCapacity);
  EXPECT_EQ((UChar)0xA2, session->centsSign);
  EXPECT_EQ(UTEXT('.'), session->decimalSeparator);

  ASSERT_EQ(1, GrowRunBuffer(session, 2048));
  EXPECT_EQ(2048, session->runCapacity);
  ASSERT_EQ(1, GrowRunBuffer(session, 2049));
  EXPECT_EQ(3072, session->runCapacity);

  // The value's text keeps what it holds.
  UChar* units = (UChar*)HostLockHandle(session->value.text);
  units[0] = UTEXT('v');
  HostUnlockHandle(session->value.text);
  ASSERT_EQ(1, GrowTextBuffer(session, 5000));
  EXPECT_EQ(5120, session->valueCapacity);
  EXPECT_EQ(5120 * (int32_t)sizeof(UChar), HostGetHandleSize(session->value.text));
  EXPECT_EQ(UTEXT('v'), ((UChar*)HostLockHandle(session->value.text))[0]);
  HostUnlockHandle(session->value.text);

  // A failed growth leaves the old buffers in place.
  UChar* before = session->runBuffer;
  vyhost::FailAllocation(1);
  EXPECT_EQ(0, GrowRunBuffer(session, 9000));
  EXPECT_EQ(before, session->runBuffer);
  EXPECT_EQ(3072, session->runCapacity);

  EndUpdateSession(&session);
  EXPECT_EQ(nullptr, session);
}

TEST_F(UpdateSessionTest, MemoryFailingAtAnyStepLeavesNothingBehind) {
  int failed = 0;
  for (int nth = 1; nth < 20; nth++) {
    SCOPED_TRACE(nth);
    vyhost::FailAllocation(nth);
    UpdateSession* session = nullptr;
    int16_t result = BeginUpdateSession(&session, nullptr, kNoDocument);
    vyhost::FailAllocation(0);
    if (!result) {
      failed++;
      EXPECT_EQ(nullptr, session);
      EXPECT_EQ(std::vector<std::string>{}, vyhost::LiveObjects());
      continue;
    }
    EndUpdateSession(&session);
    break;
  }
  EXPECT_EQ(7, failed);  // the block and its six buffers
}

}  // namespace
