// The byte cursor: reads within its bytes succeed in little-endian order,
// and a read that would pass the end fails without moving the cursor.
#include "support/record.h"

#include <gtest/gtest.h>

namespace {

TEST(ByteCursorTest, ReadsInOrderAndStopsAtTheEnd) {
  const uint8_t bytes[] = {0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xFF};
  ByteCursor c = MakeByteCursor(bytes, sizeof bytes);
  uint8_t u8 = 0;
  uint16_t u16 = 0;
  uint32_t u32 = 0;
  ASSERT_TRUE(CursorGetU8(&c, &u8));
  ASSERT_TRUE(CursorGetU16(&c, &u16));
  ASSERT_TRUE(CursorGetU32(&c, &u32));
  EXPECT_EQ(0x01, u8);
  EXPECT_EQ(0x1234, u16);
  EXPECT_EQ(0x12345678u, u32);
  EXPECT_EQ(1, CursorLeft(&c));
  // One byte left: every wider read fails and leaves it for the next read.
  int16_t i16 = 7;
  int32_t i32 = 7;
  const uint8_t* taken = nullptr;
  EXPECT_FALSE(CursorGetI16(&c, &i16));
  EXPECT_FALSE(CursorGetI32(&c, &i32));
  EXPECT_FALSE(CursorTake(&c, 2, &taken));
  EXPECT_FALSE(CursorSkip(&c, -1));
  EXPECT_EQ(0, i16);
  EXPECT_EQ(1, CursorLeft(&c));
  ASSERT_TRUE(CursorGetU8(&c, &u8));
  EXPECT_EQ(0xFF, u8);
  EXPECT_TRUE(CursorAtEnd(&c));
  EXPECT_FALSE(CursorGetU8(&c, &u8));
}

TEST(ByteCursorTest, ANegativeCountGivesAnEmptyCursor) {
  const uint8_t bytes[] = {1};
  ByteCursor c = MakeByteCursor(bytes, -5);
  uint8_t u8 = 0;
  EXPECT_TRUE(CursorAtEnd(&c));
  EXPECT_FALSE(CursorGetU8(&c, &u8));
}

}  // namespace
