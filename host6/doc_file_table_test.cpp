// The host-6 document file location table: its own operations, and the
// table as the host's document events keep it.
#include "host6/doc_file_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/adapters/host6_events.h"
#include "host/document/model.h"
#include "host/testkit/plugin_test.h"
#include "host/testkit/temp_drives.h"
#include "support/files.h"
#include "support/host_interface.h"
#include "support/record.h"

#if VY_HOST == 6

namespace {

// A file record naming name, its volume and folder made up from a seed.
struct Record {
  // Zeroed, so that the bytes behind a short name are defined and whole records can be compared
  // with memcmp.
  uint8_t bytes[kHost6FileRecordSize] = {};
  // Seed 9 gives volume -9 and folder 109. The name must fit the 255 bytes that follow its length
  // byte.
  explicit Record(const std::string& name, int seed = 1) {
    RecPutI16(bytes, 0, (int16_t)-seed);
    RecPutI32(bytes, 2, 100 + seed);
    bytes[6] = (uint8_t)name.size();
    std::memcpy(bytes + 7, name.data(), name.size());
  }
};

// The length byte is at offset 6, behind the volume and folder, and the name starts at 7 without a
// terminator.
std::string RecordName(const uint8_t* record) { return std::string((const char*)record + 7, record[6]); }

std::string EntryName(int32_t key) {
  uint8_t record[kHost6FileRecordSize];
  // A missing entry gets a text of its own, so tests can check presence and name with one
  // comparison.
  if (!GetDocFileEntry(key, record)) return "(none)";
  return RecordName(record);
}

class DocFileTableTest : public PluginTest {
 protected:
  void TearDown() override {
    // The table is global, so without this its entries would still be there when the next test
    // starts.
    DisposeDocFileTable();
    PluginTest::TearDown();
  }
};

}  // namespace

TEST_F(DocFileTableTest, EntriesAreFoundKeptAndRemovedInOrder) {
  EXPECT_EQ(-1, FindDocFileEntry(1));
  EXPECT_EQ(0, DocFileTableCapacity()) << "empty without a handle";
  AddDocFileEntry(11, Record("A.qxd").bytes);
  AddDocFileEntry(22, Record("B.qxd").bytes);
  AddDocFileEntry(33, Record("C.qxd").bytes);
  AddDocFileEntry(22, Record("Other.qxd").bytes);  // opened twice: the first record stays
  EXPECT_EQ(3, DocFileEntryCount());
  EXPECT_EQ("B.qxd", EntryName(22));

  RemoveDocFileEntry(22);
  EXPECT_EQ(2, DocFileEntryCount());
  // Removing the middle entry leaves A at index 0 and moves C from index 2 to 1.
  EXPECT_EQ(0, FindDocFileEntry(11));
  EXPECT_EQ(1, FindDocFileEntry(33));
  EXPECT_EQ("A.qxd", EntryName(11));
  EXPECT_EQ("C.qxd", EntryName(33));
  EXPECT_EQ("(none)", EntryName(22));

  // A key that is not in the table changes nothing.
  RemoveDocFileEntry(44);
  // This key was in the table once; removing it again must not take a neighbour with it.
  RemoveDocFileEntry(22);
  EXPECT_EQ(2, DocFileEntryCount());
  EXPECT_EQ("A.qxd", EntryName(11));
  EXPECT_EQ("C.qxd", EntryName(33));
  uint8_t record[kHost6FileRecordSize];
  EXPECT_EQ(0, GetDocFileEntry(44, record));
}

TEST_F(DocFileTableTest, TheTableGrowsByEightAndStaysWhenItCannot) {
  // Makes the next allocation fail, so the very first entry finds no room and no handle is kept.
  vyhost::FailAllocation(1);
  AddDocFileEntry(1, Record("1").bytes);
  EXPECT_EQ(0, DocFileEntryCount());
  EXPECT_EQ(0, DocFileTableCapacity());
  // Fills the table exactly, so that the ninth entry has to grow it.
  for (int key = 1; key <= 8; key++) AddDocFileEntry(key, Record(std::to_string(key), key).bytes);
  EXPECT_EQ(8, DocFileTableCapacity());
  vyhost::FailAllocation(1);
  AddDocFileEntry(9, Record("9").bytes);
  EXPECT_EQ(8, DocFileEntryCount());
  EXPECT_EQ(8, DocFileTableCapacity());
  // The failure applied to one allocation only. The same key is added again and now takes the
  // capacity from 8 to 16.
  AddDocFileEntry(9, Record("9", 9).bytes);
  EXPECT_EQ(9, DocFileEntryCount());
  EXPECT_EQ(16, DocFileTableCapacity());
  // Each key has its own name, volume and folder, so an entry lost or mixed up while growing would
  // show here.
  for (int key = 1; key <= 9; key++) {
    uint8_t record[kHost6FileRecordSize];
    ASSERT_EQ(1, GetDocFileEntry(key, record)) << key;
    EXPECT_EQ(0, std::memcmp(Record(std::to_string(key), key).bytes, record, sizeof record)) << key;
  }
}

namespace {

// Documents opened, saved and closed by the host, which sends its events.
class DocFileEventsTest : public DocFileTableTest {
 protected:
  void SetUp() override {
    DocFileTableTest::SetUp();
    ASSERT_TRUE(drives_.Map("C"));
    drives_.Write("C:\\Docs\\A.qxd", "a");
    drives_.Write("C:\\Docs\\B.qxd", "b");
  }
  HostDocument Open(const std::string& path) {
    // The document's id is also the key that its table entry is looked up by.
    HostDocument doc = vyhost::doc::NewDocument("Doc").id;
    vyhost::Host6DocumentOpened(doc, path);
    return doc;
  }

  static void SetHost6ItemPropertyOfFirstItem(HostDocument doc, uint8_t value) {
    vyhost::doc::Document* d = vyhost::doc::FindDocument(doc);
    // The new item is the first one only if the document had none before.
    vyhost::SetHost6ItemProperty(vyhost::doc::NewItem(*d, BOXKIND_TEXT).id, value);
  }

  TempDrives drives_;
};

}  // namespace

TEST_F(DocFileEventsTest, OpenAndCloseKeepTheTable) {
  ASSERT_EQ(0, RegisterDocFileEvents(vyhost::StartupRecord()));
  HostDocument a = Open("C:\\Docs\\A.qxd");
  EXPECT_EQ("A.qxd", EntryName(a));
  uint8_t record[kHost6FileRecordSize];
  ASSERT_EQ(1, GetDocFileEntry(a, record));
  uint8_t expected[kHost6FileRecordSize];
  uint8_t path[kHost6TextSize] = {};
  std::string text = "C:\\Docs\\A.qxd";
  // The path is passed with a length byte in front instead of a terminator.
  path[0] = (uint8_t)text.size();
  std::memcpy(path + 1, text.data(), text.size());
  ASSERT_EQ(0, Host6MakeFileSpec(0, 0, path, expected));
  // Six bytes cover the i16 volume and the i32 folder id; the name was compared separately above.
  EXPECT_EQ(0, std::memcmp(expected, record, 6)) << "volume and folder of the file";

  vyhost::Host6DocumentOpened(a, "C:\\Docs\\B.qxd");  // the same document again
  // The second opening put B.qxd into the shared record, but the key was present and its entry
  // stays.
  EXPECT_EQ("A.qxd", EntryName(a));
  HostDocument b = Open("C:\\Docs\\B.qxd");
  EXPECT_EQ("B.qxd", EntryName(b));

  // Sends the closing event alone. The document leaves the model further down, so the entry must
  // already be gone because of the event.
  vyhost::Host6DocumentClosing(a);
  EXPECT_EQ(-1, FindDocFileEntry(a));
  EXPECT_EQ("B.qxd", EntryName(b));
  vyhost::doc::CloseDocument(a);
  vyhost::doc::CloseDocument(b);
}

// A save under another name: the host's save targets and the first item's
// property choose the file; without the function, the saved file itself.
TEST_F(DocFileEventsTest, ASaveReplacesTheEntryWithTheSavedFile) {
  // When the targets are offered, a first item with 0x43 leads to the second target, B.qxd, while
  // 0x42 or no item at all leads to the first, A.qxd. When they are not offered the property has
  // no say.
  struct Case {
    bool offered;
    int property;  // -1: the document has no items
    const char* expected;
  } cases[] = {
      {true, 0x43, "B.qxd"},
      {true, 0x42, "A.qxd"},
      {true, -1, "A.qxd"},
      {false, 0x42, "B.qxd"},
  };
  for (const Case& c : cases) {
    DisposeDocFileTable();
    ReleaseHostTables();
    vyhost::ResetStandIn();
    ASSERT_EQ(0, ObtainHostTables(vyhost::StartupRecord()));
    ASSERT_TRUE(drives_.Remap());
    // Has to come before the registration, which asks for the optional function once and remembers
    // the answer.
    vyhost::OfferSaveTargets(c.offered);
    ASSERT_EQ(0, RegisterDocFileEvents(vyhost::StartupRecord()));
    HostDocument a = Open("C:\\Docs\\A.qxd");
    if (c.property >= 0) {
      vyhost::doc::Document* d = vyhost::doc::FindDocument(a);
      vyhost::SetHost6ItemProperty(vyhost::doc::NewItem(*d, BOXKIND_TEXT).id, (uint8_t)c.property);
    }
    // The last argument gives the event a file reference number; without one DocumentSaved returns
    // at once.
    vyhost::Host6DocumentSaved(a, "C:\\Docs\\B.qxd", true);
    EXPECT_EQ(c.expected, EntryName(a)) << c.offered << " " << c.property;
    // The old entry was replaced, not joined by a second one for the same document.
    EXPECT_EQ(1, DocFileEntryCount());
    vyhost::doc::CloseDocument(a);
  }
}

// The host cannot name a document's file: the table's record answers.
TEST_F(DocFileEventsTest, TheDocumentFileSpecIsTheTablesRecord) {
  ASSERT_EQ(0, RegisterDocFileEvents(vyhost::StartupRecord()));
  HostDocument a = Open("C:\\Docs\\A.qxd");
  // Made without an open event, so the table holds no record for it.
  HostDocument untitled = vyhost::doc::NewDocument("Untitled").id;
  FileSpec spec;
  char path[kPathSize];
  vyhost::doc::SetCurrentDocument(a);
  // Document 0 stands for the current one, which was set just above.
  ASSERT_TRUE(GetDocumentFileSpec(0, &spec));
  ASSERT_EQ(0, FileSpecToPath(&spec, path));
  EXPECT_STREQ("C:\\Docs\\A.qxd", path);
  EXPECT_FALSE(GetDocumentFileSpec(untitled, &spec)) << "never opened from a file";

  SetHost6ItemPropertyOfFirstItem(a, 0x43);  // the save goes to the file saved to
  vyhost::Host6DocumentSaved(a, "C:\\Docs\\B.qxd", true);
  ASSERT_TRUE(GetDocumentFileSpec(a, &spec));
  EXPECT_STREQ("B.qxd", FileSpecName(&spec));

  vyhost::Host6DocumentClosing(a);
  // The document still exists in the model, but its record went with the closing event.
  EXPECT_FALSE(GetDocumentFileSpec(a, &spec));
  vyhost::doc::CloseDocument(a);
  vyhost::doc::CloseDocument(untitled);
  EXPECT_FALSE(GetDocumentFileSpec(0, &spec)) << "no document open";
}

TEST_F(DocFileEventsTest, ASaveWithoutAFileReferenceNumberChangesNothing) {
  ASSERT_EQ(0, RegisterDocFileEvents(vyhost::StartupRecord()));
  HostDocument a = Open("C:\\Docs\\A.qxd");
  // With false the event's reference number is zero, so the entry for A.qxd is neither removed nor
  // replaced.
  vyhost::Host6DocumentSaved(a, "C:\\Docs\\B.qxd", false);
  EXPECT_EQ("A.qxd", EntryName(a));
  EXPECT_EQ(1, DocFileEntryCount());
  vyhost::doc::CloseDocument(a);
}

#endif
