// The node cache under its limit as searches fill it: leaves only while
// there is room and the first to go, inner nodes kept, compact copies apart
// from node images, and images waiting to be written never given up.
#include "data/keyed_node_cache.h"

#include <cstring>

#include "host/testkit/plugin_test.h"
#include "support/host_interface.h"

namespace {

constexpr int32_t kImage = 100;

class KeyedNodeCacheTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    cache = (KeyedNodeCache*)HostNewZeroedPointer((int32_t)sizeof(KeyedNodeCache));
    ASSERT_NE(nullptr, cache);
    cache->blockBytes = 512;
    SetNodeCacheLimit(3 * kImage);
  }
  void TearDown() override {
    DisposeKeyedNodeCache(cache);
    SetNodeCacheLimit((int64_t)32 << 20);
    PluginTest::TearDown();
  }
  // Keeps a searched image filled with the block's number; whether kept.
  bool Search(int32_t block, bool leaf, bool compact = false) {
    uint8_t* image = KeepSearchedNodeImage(cache, block, kImage, leaf, compact);
    if (image) std::memset(image, block, kImage);
    return image != nullptr;
  }
  bool Held(int32_t block) {
    const uint8_t* image = NodeImageAt(cache, block, kImage);
    if (!image) image = CompactImageAt(cache, block);
    return image && image[0] == block && image[kImage - 1] == block;
  }
  KeyedNodeCache* cache = nullptr;
};

TEST_F(KeyedNodeCacheTest, LeavesGiveWayToInnerNodesOldestFirstAndNeverTheOtherWay) {
  for (int32_t leaf : {1, 2, 3}) EXPECT_TRUE(Search(leaf, true));
  EXPECT_FALSE(Search(4, true)) << "a leaf drops nothing for itself";
  EXPECT_TRUE(Held(1) && Held(2) && Held(3));

  EXPECT_TRUE(Search(10, false));
  EXPECT_FALSE(Held(1));
  EXPECT_TRUE(Held(2) && Held(3) && Held(10));
  EXPECT_TRUE(Search(11, false, true));
  EXPECT_TRUE(Search(12, false));
  EXPECT_FALSE(Held(2) || Held(3));

  // Full of inner nodes: a new one is simply not kept.
  EXPECT_FALSE(Search(13, false));
  EXPECT_FALSE(Search(5, true));
  EXPECT_TRUE(Held(10) && Held(11) && Held(12));
  EXPECT_EQ(3 * kImage, cache->bytes);
  EXPECT_EQ(0, cache->expendableBytes);

  // A leaf read again after its image went is kept once there is room.
  DropNodeImage(cache, 12);
  EXPECT_TRUE(Search(2, true));
  EXPECT_TRUE(Held(2));
  EXPECT_EQ(kImage, cache->expendableBytes);
}

TEST_F(KeyedNodeCacheTest, CompactCopiesAreNotNodeImagesAndWaitingWritesStay) {
  ASSERT_TRUE(Search(7, true, true));
  EXPECT_EQ(nullptr, NodeImageAt(cache, 7, kImage));
  ASSERT_NE(nullptr, CompactImageAt(cache, 7));
  // A copy held on to says whether it is still the block's: after it was
  // dropped, and when its memory holds another block's copy.
  const uint8_t* copy = CompactImageAt(cache, 7);
  EXPECT_EQ(copy, CompactCopyStillAt(copy, 7));
  EXPECT_EQ(nullptr, CompactCopyStillAt(copy, 6));
  DropNodeImage(cache, 7);
  EXPECT_EQ(nullptr, CompactCopyStillAt(copy, 7));
  ASSERT_TRUE(Search(9, true, true));
  ASSERT_EQ(copy, CompactImageAt(cache, 9)) << "the dropped copy's memory comes back first";
  EXPECT_EQ(nullptr, CompactCopyStillAt(copy, 7));
  EXPECT_EQ(copy, CompactCopyStillAt(copy, 9));
  DropNodeImage(cache, 9);
  ASSERT_TRUE(Search(7, true, true));

  // A node image of the block takes the copy's place.
  uint8_t node[kImage];
  std::memset(node, 0x42, sizeof node);
  ASSERT_EQ(0, KeepNodeImage(cache, 7, node, kImage, false));
  EXPECT_EQ(nullptr, CompactImageAt(cache, 7));
  ASSERT_NE(nullptr, NodeImageAt(cache, 7, kImage));
  EXPECT_EQ(0x42, NodeImageAt(cache, 7, kImage)[0]);
  EXPECT_EQ(0, cache->expendableBytes);

  ASSERT_EQ(0, KeepNodeImage(cache, 8, node, kImage, true));
  EXPECT_FALSE(Search(8, false, true));
  ASSERT_NE(nullptr, NodeImageAt(cache, 8, kImage));
  EXPECT_EQ(0x42, NodeImageAt(cache, 8, kImage)[0]);
  EXPECT_EQ(1, cache->dirtyCount);

  // Dropping the clean images leaves only the waiting one.
  DropCleanNodeImages(cache);
  EXPECT_EQ(nullptr, NodeImageAt(cache, 7, kImage));
  EXPECT_NE(nullptr, NodeImageAt(cache, 8, kImage));
  EXPECT_EQ(kImage, cache->bytes);
}

// Round after round a leaf comes and the oldest goes, around the ring of
// leaves many times; leaves dropped another way leave entries behind that
// are passed over, and that make room when they fill the ring, wherever
// in it they lie.
TEST_F(KeyedNodeCacheTest, TheOldestLeafGoesFirstAroundTheRing) {
  auto held = [&](int32_t block) { return NodeImageAt(cache, block, kImage) != nullptr; };
  constexpr int32_t kInner = 5000, kGone = 6000;
  ASSERT_TRUE(Search(1, true));
  ASSERT_TRUE(Search(2, true));
  int32_t leaf = 3;
  for (; leaf < 700; leaf++) {
    ASSERT_TRUE(Search(kGone, true));
    DropNodeImage(cache, kGone);
    ASSERT_TRUE(Search(leaf, true));
    ASSERT_TRUE(Search(kInner, false));
    ASSERT_FALSE(held(leaf - 2)) << leaf;
    ASSERT_TRUE(held(leaf - 1) && held(leaf)) << leaf;
    DropNodeImage(cache, kInner);
  }
  // Leaves that come and go fill the ring with entries passed over.
  for (int32_t i = 0; i < 600; i++) {
    ASSERT_TRUE(Search(kGone + i, true));
    DropNodeImage(cache, kGone + i);
  }
  EXPECT_TRUE(Search(kInner, false));
  EXPECT_TRUE(Search(kInner + 1, false));
  EXPECT_FALSE(held(leaf - 2));
  EXPECT_TRUE(held(leaf - 1));
  EXPECT_TRUE(Search(kInner + 2, false));
  EXPECT_FALSE(held(leaf - 1));
  EXPECT_EQ(0, cache->expendableBytes);
}

}  // namespace
