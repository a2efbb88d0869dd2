// The placeholder picture: the file types by extension, the in-memory file
// callbacks against bad positions, lengths and blocks, the claim outside a
// placeholder import, and the import with its name and its scale.
#include "links/placeholder_picture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "host/document/model.h"
#include "host/testkit/own_resources.h"
#include "host/testkit/temp_drives.h"
#include "links/link_test_support.h"
#include "support/box_record.h"
#include "support/files.h"
#include "support/record.h"

namespace {

using vytest::Named;
using vytest::Rect;

constexpr int32_t kGifWidth = 96, kGifHeight = 64;  // the resource's picture
constexpr int32_t kGifBytes = 4431;

class PlaceholderTest : public vytest::LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    ASSERT_TRUE(drives_.Map("C"));
    ASSERT_TRUE(StartOwnResources(activation_, values_, 0));
    RegisterMemFileCallbacks(vyhost::StartupRecord());
  }
  void TearDown() override {
    DisposeInterfaceGlobals();
    LinkTest::TearDown();
  }

  TempDrives drives_;
  uint16_t values_[2] = {};
  HostActivationRecord activation_{};
};

// A state over bytes of its own, as the import makes one.
struct MemFile {
  HostHandle data = 0, state = 0;
  MemFile(const std::string& bytes) {
    data = HostNewHandle((int32_t)bytes.size());
    std::memcpy(HostGetHandlePointer(data), bytes.data(), bytes.size());
    state = HostNewZeroedHandle(kMemFileStateSize);
    uint8_t* s = (uint8_t*)HostGetHandlePointer(state);
    RecPutU32(s, kMemFileResourceOffset, data);
    RecPutI32(s, kMemFileSizeOffset, (int32_t)bytes.size());
  }
  ~MemFile() {
    HostDisposeHandle(state);
    HostDisposeHandle(data);
  }
  uint8_t* State() { return (uint8_t*)HostGetHandlePointer(state); }
  int32_t Position() { return RecGetI32(State(), kMemFilePositionOffset); }
};

TEST(PictureTypeFromExtension, TableIgnoresCaseAndNeedsTheWholeExtension) {
  struct {
    const char* name;
    const char* type;  // in memory order, "" for none
  } cases[] = {
      {"a.TIF", "TIFF"},  {"a.tiff", "TIFF"}, {"x.pict", "PICT"}, {"x.Pic", "PICT"},
      {"p.jpg", "JPEG"},  {"p.JPEG", "JPEG"}, {"b.bmp", "BMP"},   {"d.pdf", "PDF "},
      {"e.eps", "EPSF"},  {"n.png", "PNGf"},  {"g.gif", "GIFf"},  {"a.b.gif", "GIFf"},
      {"p.jpe", ""},      {"noext", ""},      {"trail.", ""},     {"x.tiffany", ""},
  };
  for (auto& c : cases) {
    FourCharCode want = 0;
    std::memcpy(&want, c.type, std::strlen(c.type));  // the host's codes are little-endian here
    EXPECT_EQ(want, PictureTypeFromExtension(c.name)) << c.name;
  }
}

TEST_F(PlaceholderTest, ReadsCheckEveryPositionLengthAndBlock) {
  MemFile file("0123456789");
  HostHandle buffer = HostNewHandle(8);
  uint8_t block[kMemFileBlockSize] = {};

  // SetPos: inside the data, at its end, past it, before it.
  struct {
    int32_t position;
    int16_t result;
    int32_t after;
  } seeks[] = {{4, 0, 4}, {10, 0, 10}, {11, kEofErr, 10}, {-1, -40, 10}, {6, 0, 6}};
  for (auto& s : seeks) {
    std::memset(block, 0, sizeof block);
    RecPutU32(block, 0x12, file.state);
    RecPutI32(block, 0x08, s.position);
    EXPECT_EQ(0, MemFileSetPos(block));
    EXPECT_EQ(s.result, RecGetI16(block, 0x0E)) << s.position;
    EXPECT_EQ(s.after, file.Position()) << s.position;
  }

  // A read past the end copies the rest and says how much.
  auto read = [&](int32_t count, HostHandle into) {
    std::memset(block, 0, sizeof block);
    RecPutU32(block, 0x14, file.state);
    RecPutI32(block, 0x08, count);
    RecPutU32(block, 0x0C, into);
    EXPECT_EQ(0, MemFileRead(block));
    return RecGetI32(block, 0x08);
  };
  EXPECT_EQ(4, read(8, buffer));
  EXPECT_EQ(0, std::memcmp("6789", HostGetHandlePointer(buffer), 4));
  EXPECT_EQ(kEofErr, RecGetI16(block, 0x12));
  EXPECT_EQ(10, file.Position());
  EXPECT_EQ(0, read(8, buffer));
  // Never more than the buffer holds, and no negative count.
  RecPutI32(file.State(), kMemFilePositionOffset, 0);
  EXPECT_EQ(8, read(100, buffer));
  EXPECT_EQ(0, read(-5, buffer));
  EXPECT_EQ(kParamErr, RecGetI16(block, 0x12));
  EXPECT_EQ(0, read(4, 0));
  // A damaged state (a position past its size, a size past the data) serves nothing.
  RecPutI32(file.State(), kMemFilePositionOffset, 50);
  EXPECT_EQ(0, read(4, buffer));
  EXPECT_EQ(-36, RecGetI16(block, 0x12));
  RecPutI32(file.State(), kMemFilePositionOffset, 0);
  RecPutI32(file.State(), kMemFileSizeOffset, 11);
  EXPECT_EQ(0, read(4, buffer));
  RecPutI32(file.State(), kMemFileSizeOffset, 10);

  // Without a state: -36 where there is a result, zeros where there are values.
  std::memset(block, 0xEE, sizeof block);
  RecPutU32(block, 0x10, 0);
  EXPECT_EQ(0, MemFileGetEof(block));
  EXPECT_EQ(0, RecGetI32(block, 0x0C));
  EXPECT_EQ(-36, RecGetI16(block, 0x0A));
  RecPutU32(block, 0x10, buffer);  // a handle that is no state
  EXPECT_EQ(0, MemFileGetPos(block));
  EXPECT_EQ(-36, RecGetI16(block, 0x0A));
  RecPutU32(block, 0x08, 0);
  EXPECT_EQ(0, MemFileRewind(block));
  EXPECT_EQ(-36, RecGetI16(block, 0x10));
  std::memset(block, 0, sizeof block);
  EXPECT_EQ(0, MemFileGetInfo(block));
  EXPECT_EQ(0u, RecGetU32(block, 0x20)) << "no file reference without a state";

  // With one: the size and the position.
  std::memset(block, 0, sizeof block);
  RecPutU32(block, 0x10, file.state);
  EXPECT_EQ(0, MemFileGetEof(block));
  EXPECT_EQ(10, RecGetI32(block, 0x0C));
  HostDisposeHandle(buffer);
}

TEST_F(PlaceholderTest, TheClaimAnswersOnlyDuringAPlaceholderImport) {
  uint8_t block[kMemFileBlockSize] = {};
  EXPECT_EQ(0, MemFileClaim(block));
  EXPECT_EQ(0u, RecGetU32(block, 0x0C));
  gPlaceholderActive = 1;
  EXPECT_EQ(kMemFileClaimResult, MemFileClaim(block));
  gPlaceholderActive = 0;
  EXPECT_EQ(kPluginId, RecGetU32(block, 0x0C));
  EXPECT_EQ(1, block[0x14]);
}

TEST_F(PlaceholderTest, ImportShowsTheGifUnderTheMissingNameScaledIntoTheBox) {
  HostDocument doc = vytest::DocBuilder()
                         .Add(vytest::PictureBox("big", Rect(0, 0, 300, 300)))
                         .Add(vytest::PictureBox("narrow", Rect(0, 400, 300, 430)))
                         .Add(vytest::PictureBox("tiny", Rect(400, 0, 401, 1)))
                         .Load();
  drives_.Write("C:\\Docs\\Catalog.qxp", "doc");
  drives_.Write("C:\\Elsewhere\\keep", "");
  FileSpec document;
  ASSERT_EQ(0, MakeFileSpec(&document, 0, 0, "C:\\Docs\\Catalog.qxp"));
  struct {
    const char* box;
    const char* name;
    FourCharCode type;
    Fixed scale;
    const char* path;
  } cases[] = {
      // A box larger than the picture keeps 100 %.
      {"big", "Logo.png", PictureTypeFromExtension("x.png"), kFixedOne, "C:\\Docs\\Logo.png"},
      // 30 points across a 96-pixel picture; no type recorded as "PICT".
      {"narrow", "C:\\Elsewhere\\Art", 0, (Fixed)((30LL << 32) / (kGifWidth * kFixedOne)), "C:\\Elsewhere\\Art"},
      // Never below about 3 %.
      {"tiny", "t.tif", PictureTypeFromExtension("x.tif"), 1966, "C:\\Docs\\t.tif"},
      // An absolute path the host cannot name falls back to the document's folder.
      {"big", "C:\\Nowhere\\Gone.eps", PictureTypeFromExtension("x.eps"), kFixedOne, "C:\\Docs\\Gone.eps"},
  };
  for (auto& c : cases) {
    HostItem box = Named(doc, c.box);
    ASSERT_EQ(0, ImportPlaceholderPicture(box, c.name, c.type, FileSpecVolume(&document), FileSpecFolder(&document)))
        << c.box;
    EXPECT_EQ(0, gPlaceholderActive);
    const vyhost::doc::Item* item = vyhost::doc::FindItem(box);
    ASSERT_TRUE(item->picture.present) << c.box;
    // Hosts 7 and 6 take it under the fixed name; the stand-in's picture
    // reference does not carry the missing name back to its model.
    if constexpr (kHostVersion == 8) {
      EXPECT_EQ(c.path, item->picture.path) << c.box;
    }
    EXPECT_EQ(c.type ? c.type : PictureTypeFromExtension("x.pict"), item->picture.fileType) << c.box;
    EXPECT_EQ(c.scale, vyhost::doc::RecFixed(*item, kBoxLayoutHost8.scaleAcross)) << c.box;
    EXPECT_EQ(c.scale, vyhost::doc::RecFixed(*item, kBoxLayoutHost8.scaleDown)) << c.box;
    EXPECT_EQ(HostFixedMultiply(kGifWidth * kFixedOne, c.scale), item->picture.bounds[3]) << c.box;
    EXPECT_EQ(HostFixedMultiply(kGifHeight * kFixedOne, c.scale), item->picture.bounds[2]) << c.box;
  }
  // Without a document folder the name goes to the host's default place.
  HostItem big = Named(doc, "big");
  ASSERT_EQ(0, ImportPlaceholderPicture(big, "Images\\Lost.gif", 0, 0, 0));
  char hostFolder[kPathSize] = "";
  GetHostFolderPath(hostFolder);
  if constexpr (kHostVersion == 8) {
    EXPECT_EQ(std::string(hostFolder) + "Lost.gif", vyhost::doc::FindItem(big)->picture.path);
  }
}

TEST_F(PlaceholderTest, TheResourceIsTheGifOfItsFixedSize) {
  HostHandle data = HostGetResource(kPlaceholderResType, kPlaceholderResId);
  ASSERT_NE(0u, data);
  EXPECT_EQ(kGifBytes, HostGetHandleSize(data));
  const uint8_t* b = (const uint8_t*)HostGetHandlePointer(data);
  EXPECT_EQ(0, std::memcmp("GIF89a", b, 6));
  EXPECT_EQ(kGifWidth, RecGetU16(b, 6));
  EXPECT_EQ(kGifHeight, RecGetU16(b, 8));
  EXPECT_EQ(';', b[kGifBytes - 1]);
  HostReleaseResource(data);
}

}  // namespace
