// The stand-in as hosts 7 and 6: each host's table protocol and its own
// operations only, the host-6 shared buffer, host-7 file objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/adapters/adapters.h"
#include "host/core/host6_forms.h"
#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/testkit/temp_drives.h"
#include "host/document/model.h"
#include "host/ui/interface.h"
#include "support/attribute_records.h"
#include "support/box_record.h"
#include "support/file_spec.h"
#include "support/record.h"
#include "support/style_records.h"

namespace vyhost {
namespace {

constexpr uint32_t kMemoryKey = 0x00010000;
constexpr uint32_t kStringsKey = 0x00020000;
constexpr uint32_t kHost7Key = 0x00700000;
constexpr uint32_t kHost6Key = 0x00600000;

class AdaptersTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(std::vector<std::string>{}, Misuses());
    EXPECT_EQ(std::vector<std::string>{}, LiveObjects());
    ResetStandIn();
  }
  // Whether the current host hands out a table of count functions from first.
  bool Serves(uint32_t key, uint32_t first, int32_t count) {
    const HostStartupRecord* startup = StartupRecord();
    HostHandle table = 0;
    OSErr err;
    if (startup->HostGetFunctionTable) {
      std::vector<uint32_t> list{kFunctionListHeader};
      for (int32_t k = 0; k < count; k++) list.push_back(first + k);
      err = startup->HostGetFunctionTable(key + kHostInterfaceVersion, list.data(),
                                          (int32_t)list.size(), &table);
    } else {
      err = startup->HostGetFunctionTableAt(key, first, count * (int32_t)sizeof(void*), &table);
    }
    if (table) startup->HostDisposeTable(table);
    return err == 0 && table != 0;
  }
};

TEST_F(AdaptersTest, EachHostServesItsOwnOperations) {
  struct Case {
    int host;
    bool memory, strings, host7, host6, saveTargets;
  } cases[] = {{8, true, true, false, false, false},
               {7, true, true, true, false, false},
               {6, true, false, false, true, true}};
  for (const Case& c : cases) {
    ResetStandIn(c.host);
    EXPECT_EQ(c.memory, Serves(kMemoryKey, 1, 14)) << c.host;
    EXPECT_EQ(c.strings, Serves(kStringsKey, 1, 13)) << "string objects, host " << c.host;
    EXPECT_EQ(c.host7, Serves(kHost7Key, 1, 20)) << c.host;
    EXPECT_EQ(c.host6, Serves(kHost6Key, 1, 58)) << c.host;
    EXPECT_EQ(c.host6, Serves(kHost6Key, 60, 11)) << c.host;
    EXPECT_EQ(c.saveTargets, Serves(kHost6OptionalGroupKey, kHost6SaveTargetsFunction, 1)) << c.host;
    EXPECT_FALSE(Serves(kMemoryKey, 1, 15)) << "a number the group lacks, host " << c.host;
  }
  ResetStandIn(6);
  OfferSaveTargets(false);
  EXPECT_FALSE(Serves(kHost6OptionalGroupKey, kHost6SaveTargetsFunction, 1));
  HostHandle table = 0;
  EXPECT_NE(0, StartupRecord()->HostGetFunctionTableAt(kMemoryKey, 1, 3, &table)) << "not whole slots";
  EXPECT_EQ(nullptr, StartupRecord()->HostAcquireInterface) << "host 6 has no interfaces";
}

// Host 6 answers into one buffer; converting that buffer in place is how
// the plug-in reads its answers.
TEST_F(AdaptersTest, TheSharedBufferConvertsInPlace) {
  ResetStandIn(6);
  uint8_t* shared = Host6SharedText();
  std::memcpy(shared, "\x05Hello", 6);
  EXPECT_STREQ("Hello", Host6CountedToText(shared));
  Host6TextToCounted(shared);
  EXPECT_EQ(0, std::memcmp(shared, "\x05Hello", 6));
  std::memset(shared, 'x', kHost6TextSize);  // no terminator: cut at 255
  Host6TextToCounted(shared);
  EXPECT_EQ(255, shared[0]);
  uint8_t caf[] = {4, 'C', 'a', 'f', 0xE9};
  EXPECT_STREQ("Caf\xE9", Host6CountedToText(caf));
}

TEST_F(AdaptersTest, FileObjectsNameFilesByLocation) {
  ResetStandIn(7);
  TempDrives drives;
  ASSERT_TRUE(drives.Map("C"));
  drives.Write("C:\\Sets\\cat.dd", "x");
  FileSpec spec;
  ASSERT_EQ(0, HostMakeFileSpec(0, 0, "C:\\Sets\\cat.dd", &spec));
  HostFileObject object = 0;
  ASSERT_EQ(0, HostNewFileObjectAt(FileSpecVolume(&spec), FileSpecFolder(&spec), "Cat.DD", &object));
  EXPECT_EQ(0, HostSetFileObjectDates(object, 111, 222, 0));
  uint32_t first = 0, second = 0;
  EXPECT_EQ(0, HostGetFileObjectDates(object, &first, &second));
  EXPECT_EQ(111u, first);
  EXPECT_EQ(222u, second);
  std::vector<std::string> live = LiveObjects();
  EXPECT_NE(live.end(), std::find(live.begin(), live.end(), "file object " + std::to_string(object)));
  HostDisposeFileObject(object);
  HostDisposeFileObject(object);
  EXPECT_EQ(1u, Misuses().size()) << "a second disposal is misuse";
  ClearMisuses();
  char path[256];
  EXPECT_EQ(0, Host7FileSpecToPath(&spec, path));
  EXPECT_STREQ("C:\\Sets\\cat.dd", path);
}

// A paragraph style sheet's tab stops: 16-byte entries of UTF-16 units in
// host 8 (their first 8 bytes compared), 8-byte entries of Windows Latin
// codes in hosts 7 and 6.
TEST_F(AdaptersTest, TabStopsComeInEachHostsEntries) {
  struct Case {
    int host;
    uint8_t entry[8];
  } cases[] = {
      {8, {0x00, 0x00, 0x24, 0x00, 0x02, 0x00, 0x26, 0x20}},  // 36 pt, alignment 2, fill U+2026
      {7, {0x02, 0x00, 0x85, 0x00, 0x00, 0x00, 0x24, 0x00}},
      {6, {0x02, 0x00, 0x85, 0x00, 0x00, 0x00, 0x24, 0x00}},
  };
  for (const Case& c : cases) {
    ResetStandIn(c.host);
    doc::Document& d = doc::NewDocument("Tabs");
    doc::StyleSheet sheet;
    sheet.id = 5;
    sheet.record.resize(kParaStyleRecordSize);
    sheet.tabs.push_back({36 * kFixedOne, 2, u'\u2026'});
    d.paraStyles.push_back(sheet);
    uint8_t record[kParaStyleRecordSize];
    ASSERT_EQ(0, HostGetParaStyleRecord(d.lists, 5, record)) << c.host;
    HostHandle tabs = RecGetU32(record, kParaStyleTabsOffset);
    ASSERT_EQ(c.host == 8 ? 16 : 8, HostGetHandleSize(tabs)) << c.host;
    EXPECT_EQ(0, std::memcmp(c.entry, HostGetHandlePointer(tabs), 8)) << c.host;
    doc::CloseDocument(d.id);
  }
}

// The 8-bit texts reach the one model as UTF-16 and come back as Windows
// Latin: counted into the shared buffer in host 6, terminated in host 7.
TEST_F(AdaptersTest, EightBitTextsCrossIntoTheModelAndBack) {
  ResetStandIn(6);
  HostDialog dialog = NewDialog({1, 2});
  const uint8_t price[] = {7, '9', ',', '9', '0', ' ', 0x80, 0xE9};
  ASSERT_EQ(0, Host6SetItemText(dialog, 1, price));
  EXPECT_EQ(u"9,90 \u20AC\u00E9", DialogItem(dialog, 1)->text);
  DialogItem(dialog, 2)->text = u"caf\u00E9 \u4E00";
  ASSERT_EQ(0, Host6GetControlText(dialog, 2, 0, 0));
  const uint8_t expected[] = {6, 'c', 'a', 'f', 0xE9, ' ', '?'};
  EXPECT_EQ(0, std::memcmp(expected, Host6SharedText(), sizeof expected));
  CloseDialog(dialog);

  ResetStandIn(7);
  AddColor(3, 12, u"Gr\u00FCn");
  int32_t color = 0;
  EXPECT_EQ(0, Host7FindColorByName(3, "GR\xFCN", &color));
  EXPECT_EQ(12, color);
  char name[256];
  EXPECT_EQ(0, Host7GetColorName(3, 12, 0, 0, name));
  EXPECT_STREQ("Gr\xFCn", name);
}

// Host 6 names style sheets by their 1-based number, the model by its ids:
// every record and query host 6 exchanges carries numbers, both ways.
TEST_F(AdaptersTest, Host6NamesStyleSheetsByNumberBothWays) {
  ResetStandIn(6);
  doc::Document& d = doc::NewDocument("Styles");
  doc::SetCurrentDocument(d.id);
  auto sheet = [](int32_t id, int32_t basedOn, int32_t next, int32_t charStyle) {
    doc::StyleSheet s;
    s.id = id;
    s.record.assign(kParaStyleRecordSize, 0);
    RecPutI32(s.record.data(), kStyleBasedOnOffset, basedOn);
    RecPutI32(s.record.data(), kStyleNextOffset, next);
    RecPutI32(s.record.data(), kParaStyleCharStyleOffset, charStyle);
    return s;
  };
  d.charStyles = {sheet(0, -1, 0, 0), sheet(40, 0, 40, 0)};
  // Based on "Normal" (id 0), next itself, its character style 40; the
  // third names a character style that is not there (none: 0) and keeps
  // the paragraph style's own (-2).
  d.paraStyles = {sheet(0, -1, 0, 0), sheet(7, 0, 7, 40), sheet(9, 7, 12, -2)};
  d.paraStyles[2].record[0] = 0x5A;

  int32_t id = 0;
  ASSERT_EQ(0, host6form::HostGetListEntryId(d.lists, DOCLIST_PARA_STYLES, 2, &id));
  EXPECT_EQ(3, id);
  // H&Js keep the host's ids.
  d.hyphJusts.push_back(sheet(12, 0, 0, 0));
  ASSERT_EQ(0, host6form::HostGetListEntryId(d.lists, DOCLIST_HYPH_JUST, 0, &id));
  EXPECT_EQ(12, id);

  struct {
    int16_t position;
    int32_t basedOn, next, charStyle;
  } paras[] = {{0, -1, 1, 1}, {1, 1, 2, 2}, {2, 2, 0, -2}};
  uint8_t record[kParaStyleRecordSize];
  for (const auto& c : paras) {
    ASSERT_NE(0, Host6GetParaStyleAt(c.position, record)) << c.position;
    EXPECT_EQ(c.basedOn, RecGetI32(record, kStyleBasedOnOffset)) << c.position;
    EXPECT_EQ(c.next, RecGetI32(record, kStyleNextOffset)) << c.position;
    EXPECT_EQ(c.charStyle, RecGetI32(record, kParaStyleCharStyleOffset)) << c.position;
  }
  EXPECT_EQ(0x5A, record[0]);  // the position's own record
  EXPECT_EQ(0, Host6GetParaStyleAt(3, record));
  EXPECT_EQ(0, Host6GetParaStyleAt(-1, record));
  ASSERT_NE(0, Host6GetCharStyleAt(1, record));
  EXPECT_EQ(1, RecGetI32(record, kStyleBasedOnOffset));
  EXPECT_EQ(2, RecGetI32(record, kStyleNextOffset));

  // Text carries the model's ids; host 6 reads and writes numbers.
  doc::Story& story = doc::NewStory(d);
  uint8_t chars[kCharAttributesSizeOld + 2] = {};
  RecPutI16(chars, kCharAttributesSizeOld, 2);
  ASSERT_EQ(0, host6form::HostInsertStoryText(story.id, 0, 2, u"ab", chars, kCharAttributesSizeOld));
  RecPutI16(chars, kCharAttributesSizeOld, 5);  // past the list: no style sheet
  ASSERT_EQ(0, host6form::HostInsertStoryText(story.id, 2, 1, u"c", chars, kCharAttributesSizeOld));
  EXPECT_EQ(40, doc::AttrsAt(d, story, 0).style);
  int16_t charStyle = -9;
  int32_t runEnd = 0;
  ASSERT_EQ(0, host6form::HostGetCharRunRecord(story.id, 0, chars, kCharAttributesSizeOld, &charStyle, &runEnd));
  EXPECT_EQ(2, charStyle);
  ASSERT_EQ(0, host6form::HostGetCharRunRecord(story.id, 2, chars, kCharAttributesSizeOld, &charStyle, &runEnd));
  EXPECT_EQ(0, charStyle);
  ASSERT_EQ(0, host6form::HostGetRunCharAttributes(story.id, 1, chars, kCharAttributesSizeOld, &charStyle));
  EXPECT_EQ(2, charStyle);

  uint8_t para[8 + kParaAttributesSizeOld] = {};
  RecPutI32(para, 4, 3);
  ASSERT_EQ(0, host6form::HostSetParagraphAttributes(story.id, 0, 3, PARASET_ALL, 0, para, sizeof para));
  EXPECT_EQ(9, story.paras[0].style);
  int32_t paraStyle = 0, from = 0, to = 0;
  ASSERT_EQ(0, host6form::HostGetParagraphRecord(story.id, 1, para + 8, kParaAttributesSizeOld, &paraStyle,
                                                 nullptr, &from, &to));
  EXPECT_EQ(3, paraStyle);

  // The host-6 table hands out these forms, not the model's.
  const HostStartupRecord* startup = StartupRecord();
  HostHandle table = 0;
  ASSERT_EQ(0, startup->HostGetFunctionTableAt(0x00450000, 14, (int32_t)sizeof(void*), &table));
  auto* slots = (void**)startup->HostLockTable(table);
  ASSERT_NE(nullptr, slots);
  EXPECT_EQ((void*)&host6form::HostGetCharRunRecord, slots[0]);
  startup->HostDisposeTable(table);
  doc::CloseDocument(d.id);
}

// One model, each host's record: the fields at the host's offsets, a change
// made in the host's record lands in the model, and host 6 finds the
// picture through the reference handle its record names.
TEST_F(AdaptersTest, BoxRecordsAtEachHostsOffsets) {
  for (int host : {8, 7, 6}) {
    ResetStandIn(host);
    const BoxRecordLayout& layout = BoxLayoutOfHost(host);
    doc::Document& d = doc::NewDocument("Boxes");
    doc::Item& box = doc::NewItem(d, BOXKIND_PICTURE);
    box.rec[kBoxLayoutHost8.importMode] = 3;
    box.rec[kBoxLayoutHost8.importFlag] = 1;
    box.rec[kBoxLayoutHost8.importDepth] = 0xFF;
    RecPutI32(box.rec.data(), kBoxLayoutHost8.right, 200 * kFixedOne);
    RecPutI32(box.rec.data(), kBoxLayoutHost8.scaleAcross, kFixedOne / 2);
    box.picture.present = true;
    box.picture.path = "C:\\Pics\\cat.tif";
    box.picture.bounds = {0, 0, 50 * kFixedOne, 80 * kFixedOne};

    uint8_t* rec = HostGetBoxRecord(nullptr, box.id, 0);
    ASSERT_NE(nullptr, rec) << host;
    EXPECT_EQ(BOXKIND_PICTURE, rec[layout.kind]) << host;
    EXPECT_EQ(3, rec[layout.importMode]) << host;
    EXPECT_EQ(1, rec[layout.importFlag]) << host;
    EXPECT_EQ(0xFF, rec[layout.importDepth]) << host;
    EXPECT_EQ(200 * kFixedOne, RecGetI32(rec, layout.right)) << host;
    EXPECT_EQ(kFixedOne / 2, RecGetI32(rec, layout.scaleAcross)) << host;
    if (host == 6) {
      HostHandle ref = RecGetU32(rec, layout.pictureRef);
      const uint8_t* bytes = (const uint8_t*)HostGetHandlePointer(ref);
      ASSERT_NE(nullptr, bytes);
      EXPECT_STREQ("C:\\Pics\\cat.tif", (const char*)bytes + kPictureRefPathOffset);
      EXPECT_EQ(80 * kFixedOne, RecGetI32(bytes, kPictureRefBoundsOffset + 12));
    }
    rec[layout.importMode] = 2;
    RecPutI32(rec, layout.scaleDown, 3 * kFixedOne);
    EXPECT_EQ(0, HostSetBoxRecord(rec, box.id, 0, 0)) << host;
    EXPECT_EQ(2, box.rec[kBoxLayoutHost8.importMode]) << host;
    EXPECT_EQ(1, box.rec[kBoxLayoutHost8.importFlag]) << host;
    EXPECT_EQ(3 * kFixedOne, RecGetI32(box.rec.data(), kBoxLayoutHost8.scaleDown)) << host;
    EXPECT_EQ(200 * kFixedOne, RecGetI32(box.rec.data(), kBoxLayoutHost8.right)) << host;
    HostFreeBoxRecord(rec, 0);
    doc::CloseDocument(d.id);
  }
}

}  // namespace
}  // namespace vyhost
