// Document queries against the stand-in: the walk order over groups and
// tables, pages and the pasteboard, attached data, layers and runs.
#include "support/document_queries.h"

#include "host/testkit/document_builder.h"
#include "host/testkit/plugin_test.h"
#include "support/host_interface.h"
#include "support/page_record.h"
#include "support/record.h"

namespace {

using vytest::Named;
using vytest::Rect;

class DocumentQueriesTest : public PluginTest {
 protected:
  HostDocument LoadCatalogue() {
    std::string error;
    HostDocument doc = vyhost::doc::LoadDocumentJson(vytest::ReadFixture("catalogue.json"), &error);
    EXPECT_NE(kNoDocument, doc) << error;
    return doc;
  }
  std::string NameOf(HostItem item) { return vyhost::doc::FindItem(item)->name; }
};

TEST_F(DocumentQueriesTest, WalkVisitsGroupsThenMembersAndTablesRowByRow) {
  LoadCatalogue();
  std::vector<std::string> walk;
  for (HostItem item = GetFirstBoxOfSpread(1, 1); item; item = HostGetNextItem(item, 1)) walk.push_back(NameOf(item));
  // The anchored "icon" in c11's text is never visited.
  EXPECT_EQ((std::vector<std::string>{"title", "art", "photo", "caption", "prices", "c11", "c12", "c21", "c22",
                                      "rule", "note"}),
            walk);
  std::vector<std::string> top;
  for (HostItem item = GetFirstBoxOfSpread(1, 0); item; item = HostGetNextItem(item, 0)) top.push_back(NameOf(item));
  EXPECT_EQ((std::vector<std::string>{"title", "art", "prices", "rule", "note"}), top);
  EXPECT_EQ(0u, GetFirstBoxOfSpread(3, 1));
  // A master page's spread is -1 for the first master, and its walk stays on it.
  std::vector<std::string> master;
  for (HostItem item = GetFirstBoxOfSpread(-1, 1); item; item = HostGetNextItem(item, 1)) master.push_back(NameOf(item));
  EXPECT_EQ((std::vector<std::string>{"folio", "crop"}), master);
  EXPECT_EQ(0u, GetFirstBoxOfSpread(-2, 1)) << "a master without items";
  EXPECT_EQ(0u, GetFirstBoxOfSpread(-3, 1)) << "no third master";
}

TEST_F(DocumentQueriesTest, PagesSpreadsAndThePasteboard) {
  HostDocument doc = LoadCatalogue();  // first page index 3; spread 2 holds pages 2 and 3
  // Page 1 is based on master 1; a box on master 1 stands on no page of the
  // document and names only its master.
  struct {
    const char* item;
    int16_t spread, index, number, master;
  } cases[] = {{"title", 1, 1, 3, 1},
               {"body1", 2, 2, 4, 0},
               {"body2", 2, 3, 5, 0},
               {"note", 1, 0, kPasteboardRight, 0},
               {"off", 2, 0, kPasteboardLeft, 0},
               {"icon", 1, 1, 3, 1},
               {"folio", -1, 0, 0, 1},
               {"crop", -1, 0, kPasteboardLeft, 0}};
  for (auto& c : cases) {
    uint8_t info[kPageInfoSize];
    ASSERT_EQ(0, HostGetBoxPage(Named(doc, c.item), 0, info));
    EXPECT_EQ(c.spread, RecGetI16(info, PAGEINFO_SPREAD)) << c.item;
    EXPECT_EQ(c.index, RecGetI16(info, PAGEINFO_INDEX)) << c.item;
    EXPECT_EQ(c.number, RecGetI16(info, PAGEINFO_NUMBER)) << c.item;
    EXPECT_EQ(c.master, RecGetI16(info, PAGEINFO_MASTER)) << c.item;
  }
  int16_t spread = 0;
  EXPECT_EQ(0, GetSpreadOfPage(5, 1, &spread));
  EXPECT_EQ(2, spread);
  EXPECT_EQ(0, GetSpreadOfPage(1, 0, &spread));
  EXPECT_EQ(1, spread);
  EXPECT_EQ(kParamErr, GetSpreadOfPage(9, 1, &spread));
  HostHandle pages = GetSpreadPages(2);
  ASSERT_NE(0u, pages);
  ASSERT_EQ(2 * kPageInfoSize, HostGetHandleSize(pages));
  EXPECT_EQ(5, RecGetI16((const uint8_t*)HostGetHandlePointer(pages) + kPageInfoSize, PAGEINFO_NUMBER));
  HostDisposeHandle(pages);
  HostHandle masterPages = GetSpreadPages(-1);
  ASSERT_NE(0u, masterPages);
  ASSERT_EQ(kPageInfoSize, HostGetHandleSize(masterPages));
  const uint8_t* info = (const uint8_t*)HostGetHandlePointer(masterPages);
  EXPECT_EQ(0, RecGetI16(info, PAGEINFO_INDEX));
  EXPECT_EQ(1, RecGetI16(info, PAGEINFO_MASTER));
  HostDisposeHandle(masterPages);
  EXPECT_EQ(0u, GetSpreadPages(-3));
}

TEST_F(DocumentQueriesTest, AttachedDataIsCopiedAndNullRemovesIt) {
  HostDocument doc = LoadCatalogue();
  HostItem title = Named(doc, "title");
  constexpr FourCharCode kBoxLink = 0x64504941, kSkip = 0x41495043, kSet = 0x65504941;
  HostHandle link = GetAttachedData(ATTACHED_OWNER_BOX, title, kBoxLink);
  ASSERT_NE(0u, link);
  ASSERT_EQ(6, HostGetHandleSize(link));
  EXPECT_EQ(0, std::memcmp("code\0\xFF", HostGetHandlePointer(link), 6));
  // The copy is the caller's: changing it leaves the box's data alone.
  ((uint8_t*)HostGetHandlePointer(link))[0] = 'X';
  HostHandle again = GetAttachedData(ATTACHED_OWNER_BOX, title, kBoxLink);
  EXPECT_EQ('c', *(uint8_t*)HostGetHandlePointer(again));
  HostDisposeHandle(again);
  // The current box stands in when no box is given.
  EXPECT_EQ(0, SetAttachedData(ATTACHED_OWNER_BOX, 0, kBoxLink, 0));
  EXPECT_EQ(0u, GetAttachedData(ATTACHED_OWNER_BOX, title, kBoxLink));
  EXPECT_EQ(0, SetAttachedData(ATTACHED_OWNER_BOX, title, kBoxLink, link));
  HostDisposeHandle(link);
  HostHandle back = GetAttachedData(ATTACHED_OWNER_BOX, title, kBoxLink);
  EXPECT_EQ('X', *(uint8_t*)HostGetHandlePointer(back));
  HostDisposeHandle(back);
  // The second owner and the document's own data are separate.
  EXPECT_EQ(0u, GetAttachedData(ATTACHED_OWNER_BOX, Named(doc, "caption"), kSkip));
  HostHandle skip = GetAttachedData(ATTACHED_OWNER_BOX_ALT, Named(doc, "caption"), kSkip);
  EXPECT_NE(0u, skip);
  EXPECT_EQ(0, HostGetHandleSize(skip));
  HostDisposeHandle(skip);
  HostHandle set = GetAttachedData(ATTACHED_OWNER_DOCUMENT, 0, kSet);
  ASSERT_NE(0u, set);
  EXPECT_EQ(8, HostGetHandleSize(set));
  HostDisposeHandle(set);
  EXPECT_EQ(0u, GetAttachedData(2, title, kBoxLink));
}

TEST_F(DocumentQueriesTest, HiddenBoxesAndFlaggedLayers) {
  HostDocument doc = LoadCatalogue();
  // photo: hidden layer, record bit clear; caption: visible layer, record bit set.
  EXPECT_TRUE(IsBoxHidden(Named(doc, "photo")));
  EXPECT_TRUE(IsBoxHidden(Named(doc, "caption")));
  EXPECT_FALSE(IsBoxHidden(Named(doc, "title")));
  EXPECT_TRUE(IsBoxLayerFlagged(Named(doc, "note")));
  EXPECT_FALSE(IsBoxLayerFlagged(Named(doc, "photo")));
}

// The host-6 build has no text deletion, anchoring or group members.
#if VY_HOST != 6
TEST_F(DocumentQueriesTest, GroupsRunsDeletionAndAnchoring) {
  HostDocument doc = LoadCatalogue();
  int16_t count = 0;
  HostHandle members = GetGroupMembers(Named(doc, "art"), &count);
  ASSERT_EQ(2, count);
  EXPECT_EQ(Named(doc, "caption"), RecGetU32((const uint8_t*)HostGetHandlePointer(members), 4));
  HostDisposeHandle(members);
  EXPECT_EQ(0u, GetGroupMembers(0, &count));  // the current box is no group
  EXPECT_EQ(0, count);

  HostHandle runs = 0;
  int32_t n = 0;
  EXPECT_EQ(kParamErr, GetStoryRuns(Named(doc, "photo"), &n, &runs));
  EXPECT_EQ(0u, runs);
  // "Item " | marker with 2 data bytes | " 42" | anchor: runs break around the marker.
  ASSERT_EQ(0, GetStoryRuns(Named(doc, "c11"), &n, &runs));
  ASSERT_EQ(3, n);
  const uint8_t* r = (const uint8_t*)HostGetHandlePointer(runs);
  EXPECT_EQ(5, RecGetI32(r, 4));
  EXPECT_EQ(3, RecGetI32(r, 12));
  EXPECT_EQ(4, RecGetI32(r, 20));
  HostDisposeHandle(runs);

  HostStory story = 0;
  ASSERT_EQ(0, HostGetBoxStory(Named(doc, "c11"), &story, nullptr, nullptr, nullptr));
  EXPECT_TRUE(DeleteTextRange(story, 0, 2));
  EXPECT_FALSE(DeleteTextRange(story, 3, 5));  // cuts the marker from its data
  EXPECT_EQ(1u, vyhost::Misuses().size());
  vyhost::ClearMisuses();

  uint8_t* record = NewBoxRecord(4, 5, 1);
  ASSERT_NE(nullptr, record);
  HostItem anchored = AnchorBoxAtOffset(record, 0, story);
  HostFreeBoxRecord(record, 1);
  ASSERT_NE(0u, anchored);
  EXPECT_TRUE(HostIsAnchoredBox(anchored));
  EXPECT_EQ(0, HostGetAnchorOffset(story, anchored));
  EXPECT_EQ(Named(doc, "c11"), HostGetAnchorContainer(anchored));
}
#endif

}  // namespace
