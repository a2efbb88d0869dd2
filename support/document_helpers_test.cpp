// Document helpers against the stand-in: text ranges of chained boxes, the
// automatic text box, offsets on pages, picture fit modes and offsets, and
// style sheet lookups.
#include "support/document_helpers.h"

#include <string>

#include "host/core/errors.h"
#include "host/testkit/temp_drives.h"
#include "host/win/win.h"
#include "host/document/model.h"
#include "host/testkit/document_builder.h"
#include "host/testkit/plugin_test.h"
#include "support/box_record.h"
#include "support/document_view.h"
#include "support/file_spec.h"
#include "support/files.h"
#include "support/host_interface.h"
#include "support/page_record.h"
#include "support/record.h"
#include "support/style_records.h"

namespace {

using vytest::Named;
using vytest::Rect;

class DocumentHelpersTest : public PluginTest {};

TEST_F(DocumentHelpersTest, TextRangesOfChainedBoxes) {
  // Two 14.4-point lines a box; "xxxx " takes one line of 30 points.
  HostDocument doc = vytest::DocBuilder()
                         .Add(vytest::TextBox("a", Rect(0, 0, 30, 30)))
                         .Add(vytest::TextBox("b", Rect(0, 100, 30, 130)))
                         .Add(vytest::TextBox("c", Rect(0, 200, 30, 230)))
                         .Add(vytest::TextBox("solo", Rect(400, 0, 430, 30)))
                         .Story({"a", "b", "c"}, "xxxx xxxx xxxx xxxx xxxx")
                         .Story({"solo"}, "yyyy yyyy yyyy yyyy")
                         .Load();
  struct {
    const char* box;
    int32_t first, last;
  } cases[] = {{"a", 0, 10}, {"b", 10, 20}, {"c", 20, 24}, {"solo", 0, 19}};
  for (auto& c : cases) {
    int32_t first = -1, last = -1;
    ASSERT_EQ(0, GetBoxTextRange(Named(doc, c.box), &first, &last));
    EXPECT_EQ(c.first, first) << c.box;
    EXPECT_EQ(c.last, last) << c.box;
  }
  // Overset text: no box shows it, so there is no page to report.
  uint8_t info[kPageInfoSize];
  HostItem box = 1;
  HostStory solo = 0;
  ASSERT_EQ(0, HostGetBoxStory(Named(doc, "solo"), &solo, nullptr, nullptr, nullptr));
  EXPECT_FALSE(GetTextOffsetPage(info, solo, 15, &box));
  EXPECT_EQ(0u, box);
  HostStory chained = 0;
  ASSERT_EQ(0, HostGetBoxStory(Named(doc, "a"), &chained, nullptr, nullptr, nullptr));
  EXPECT_TRUE(GetTextOffsetPage(info, chained, 12, &box));
  EXPECT_EQ(Named(doc, "b"), box);
  EXPECT_EQ(1, RecGetI16(info, PAGEINFO_NUMBER));
}

TEST_F(DocumentHelpersTest, AutomaticTextBoxIsTheStartOfItsChain) {
  vytest::DocBuilder b;
  b.Add(vytest::TextBox("head", Rect(0, 0, 30, 30)))
      .Add(vytest::TextBox("first", Rect(40, 0, 70, 30)))
      .Add([] {
        auto j = vytest::TextBox("auto", Rect(100, 0, 200, 30));
        j["auto"] = true;
        return j;
      }())
      .Story({"first", "auto"}, "text");
  HostDocument doc = b.Load();
  HostItem box = 0;
  EXPECT_TRUE(SelectAutoTextBox(&box));
  EXPECT_EQ(Named(doc, "first"), box);
  EXPECT_EQ(Named(doc, "first"), HostGetCurrentBox());

  vytest::DocBuilder none;
  none.Add(vytest::TextBox("plain", Rect(0, 0, 30, 30))).Spread().Add([] {
    auto j = vytest::TextBox("later", Rect(0, 0, 30, 30));
    j["auto"] = true;  // only spread 1 counts
    return j;
  }());
  vyhost::doc::CloseDocument(doc);
  none.Load();
  EXPECT_FALSE(FindAutoTextBox(&box));
  EXPECT_EQ(0u, box);
}

Fixed Scale(HostItem box, int off) {
  uint8_t* rec = HostGetBoxRecord(nullptr, box, 0);
  Fixed v = RecGetI32(rec, off);
  HostFreeBoxRecord(rec, 1);
  return v;
}

TEST_F(DocumentHelpersTest, PictureFitModes) {
  // Box 100 x 50 inside; picture 200 x 25.
  auto doc = vytest::DocBuilder()
                 .Add(vytest::PictureBox("p", Rect(0, 0, 50, 100), Rect(0, 0, 25, 200)))
                 .Add(vytest::PictureBox("flat", Rect(0, 0, 50, 100), Rect(0, 0, 0, 200)))
                 .Add([] {
                   auto j = vytest::PictureBox("empty", Rect(0, 0, 50, 100), Rect(0, 0, 25, 200));
                   j["picture"]["empty"] = true;
                   return j;
                 }())
                 .Load();
  HostItem p = Named(doc, "p");
  struct {
    int16_t mode;
    Fixed across, down, offsetAcross, offsetDown;
  } cases[] = {
      {3, 0x8000, 0x20000, 0, 0},              // stretched
      {4, 0x8000, 0x8000, 0, 0x12C000},       // proportional, centred: (50 - 12.5) / 2
      {5, 0x20000, 0x20000, -150 * 0x10000, 0},  // covers the box, centred
      {2, 0x20000, 0x20000, -150 * 0x10000, 0},  // centring keeps the scale
      {7, 0x20000, 0x20000, -150 * 0x10000, 0},  // no such mode: nothing
  };
  for (auto& c : cases) {
    ApplyPictureFit(c.mode, p);
    EXPECT_EQ(c.across, Scale(p, BOXREC_SCALE_ACROSS)) << c.mode;
    EXPECT_EQ(c.down, Scale(p, BOXREC_SCALE_DOWN)) << c.mode;
    Fixed across = 1, down = 1;
    EXPECT_EQ(0, GetBoxPictureOffsets(p, &across, &down));
    EXPECT_EQ(c.offsetAcross, across) << c.mode;
    EXPECT_EQ(c.offsetDown, down) << c.mode;
  }
  // One without height is only centred: no scale, no division. So is an
  // empty picture, except in host 6, which asks only the bounds its picture
  // reference holds.
  struct {
    const char* name;
    Fixed across;
  } centred[] = {{"empty", kHostVersion == 6 ? 0x20000 : 0x10000}, {"flat", 0x10000}};
  for (const auto& c : centred) {
    ApplyPictureFit(5, Named(doc, c.name));
    EXPECT_EQ(c.across, Scale(Named(doc, c.name), BOXREC_SCALE_ACROSS)) << c.name;
  }
  char path[256];
  GetBoxPicturePath(path, p);
  EXPECT_STREQ("C:\\Pics\\p.tif", path);
  auto bare = vytest::DocBuilder().Add(vytest::PictureBox("bare", Rect(0, 0, 10, 10))).Load();
  GetBoxPicturePath(path, Named(bare, "bare"));
  EXPECT_STREQ("", path);
#if VY_HOST != 6
  // A box without a picture reports error state 4 through the trap.
  Fixed offset = 0;
  EXPECT_EQ(4, GetPictureOffsetAcross(Named(bare, "bare"), &offset));
  EXPECT_EQ(5, GetPictureOffsetDown(p, nullptr));
  EXPECT_EQ((std::vector<int16_t>{4, 5}), vyhost::SignalledErrors());
  EXPECT_EQ(0, vyhost::ErrorStateDepth());
#else
  // Host 6 answers the offsets itself, without the trap.
  Fixed across = 0, down = 0;
  EXPECT_NE(0, GetBoxPictureOffsets(Named(bare, "bare"), &across, &down));
  EXPECT_TRUE(vyhost::SignalledErrors().empty());
#endif
}

TEST_F(DocumentHelpersTest, StyleSheetsByIdAndIndex) {
  std::string error;
  HostDocument doc = vyhost::doc::LoadDocumentJson(vytest::ReadFixture("catalogue.json"), &error);
  ASSERT_NE(kNoDocument, doc) << error;
  // "Emphasis" is the host's id 4 at position 1 of the list, so host 6,
  // which names style sheets by number, calls it 2 ("Normal": id 0, 1).
  constexpr int16_t kEmphasis = kHostVersion == 6 ? 2 : 4;
  constexpr int16_t kNormal = kHostVersion == 6 ? 1 : 0;
#if VY_HOST != 6
  EXPECT_EQ(1, FindCharStyleIndex(4, doc));
  EXPECT_EQ(-1, FindCharStyleIndex(7, doc));
  EXPECT_EQ(-1, FindCharStyleIndex(4, -1));
#endif
  uint8_t record[kCharStyleRecordSize];
  ASSERT_TRUE(GetCharStyleById(record, kEmphasis, doc));
  EXPECT_EQ(0x0201, RecGetU16(record, 0));
  ASSERT_TRUE(GetCharStyleByIndex(record, 1, doc));
  EXPECT_EQ(0x0201, RecGetU16(record, 0));
  EXPECT_FALSE(GetCharStyleById(record, -2, doc));
  EXPECT_FALSE(GetCharStyleByIndex(record, -1, doc));
  EXPECT_FALSE(GetCharStyleByIndex(record, 2, doc));
  EXPECT_FALSE(GetCharStyleById(record, kEmphasis, -1));
  if constexpr (kHostVersion == 6) {
    EXPECT_FALSE(GetCharStyleById(record, 0, doc));  // numbers start at 1
    EXPECT_FALSE(GetCharStyleById(record, 3, doc));
  }
  EXPECT_TRUE(GetHyphJustByIndex(nullptr, 0, doc));
  // A paragraph record's tab handle is the caller's own copy; the scratch one is not.
  uint8_t para[kParaStyleRecordSize];
  ASSERT_TRUE(GetParaStyleByIndex(para, 0, doc));
  HostHandle tabs = RecGetU32(para, kParaStyleTabsOffset);
  ASSERT_NE(0u, tabs);
  EXPECT_EQ(2 * vyhost::doc::TabStopBytes(), HostGetHandleSize(tabs));
  // The second stop's position: first in host 8's entry, at 4 in hosts 7 and 6.
  constexpr int kHostStopPosition = VY_HOST == 8 ? 0 : 4;
  EXPECT_EQ(72 * 65536, RecGetI32((const uint8_t*)HostGetHandlePointer(tabs),
                                  vyhost::doc::TabStopBytes() + kHostStopPosition));
  HostDisposeHandle(tabs);
  EXPECT_TRUE(GetParaStyleById(nullptr, kNormal, doc));

  HostStory story = 0;
  ASSERT_EQ(0, HostGetBoxStory(vytest::Named(doc, "body1"), &story, nullptr, nullptr, nullptr));
  int16_t id = 0;
  ASSERT_TRUE(GetRangeCharStyle(story, 42, 45, &id));
  EXPECT_EQ(kEmphasis, id);
  ASSERT_TRUE(GetRangeCharStyle(story, 40, 45, &id));
  if constexpr (kHostVersion == 6) {
    // Host 6 asks through the selection, which now is the range, and
    // answers the style sheet where it starts.
    EXPECT_EQ(kNormal, id);
    int32_t start = 0, end = 0;
    ASSERT_EQ(0, HostGetSelectionRange(story, &start, &end));
    EXPECT_EQ(40, start);
    EXPECT_EQ(45, end);
  } else {
    EXPECT_EQ(-1, id);  // mixed
  }
  EXPECT_EQ(0x20, GetCharKindAt(story, 1));
  EXPECT_EQ(1, GetCharKindAt(story, 0));
}

// A little-endian 32-bit value as bytes.
std::string Le32(int32_t v) {
  std::string out(4, '\0');
  for (int k = 0; k < 4; k++) out[k] = (char)((uint32_t)v >> (8 * k));
  return out;
}

std::string Be32(uint32_t v) {
  std::string out(4, '\0');
  for (int k = 0; k < 4; k++) out[k] = (char)(v >> (24 - 8 * k));
  return out;
}

TEST_F(DocumentHelpersTest, ImportPictureIntoBoxTakesTheFileAndItsSize) {
  TempDrives drives;
  ASSERT_TRUE(drives.Map("C"));
  // A top-down bitmap 40 x 20, a PNG 3 x 5, and a file of no format the host can measure.
  drives.Write("C:\\Pics\\logo.bmp", "BM" + Le32(66) + Le32(0) + Le32(54) + Le32(40) + Le32(40) + Le32(-20));
  drives.Write("C:\\Pics\\dot.png", std::string("\x89PNG\r\n\x1A\n", 8) + Be32(13) + "IHDR" + Be32(3) + Be32(5));
  drives.Write("C:\\Pics\\art.eps", "%!PS-Adobe-3.0 EPSF-3.0\n");
  HostDocument doc = vytest::DocBuilder()
                         .Add(vytest::PictureBox("pic", Rect(100, 50, 200, 250)))
                         .Add(vytest::TextBox("text", Rect(300, 0, 400, 100)))
                         .Load();
  HostItem pic = Named(doc, "pic");
  vyhost::doc::Item* item = vyhost::doc::FindItem(pic);
  HostHandle stored = HostNewHandle(kStoredRefNameOffset + 1);
  auto storeFile = [&](const char* path) {
    FileSpec spec;
    // A file that is not there still gets its spec, with -43.
    OSErr made = MakeFileSpec(&spec, 0, 0, path);
    EXPECT_TRUE(made == 0 || made == kFileNotFoundErr) << made;
    ASSERT_EQ(0, StoreFileRef(stored, &spec));
  };

  struct {
    const char* path;
    uint8_t mode;
    FourCharCode type;
    int32_t width, height;
  } cases[] = {
      {"C:\\Pics\\logo.bmp", 1, 0x424D5066, 40, 20},  // "BMPf"
      {"C:\\Pics\\dot.png", 0, 0x504E4766, 3, 5},     // "PNGf"
      {"C:\\Pics\\art.eps", 2, 0x45505346, 100, 100},  // "EPSF"
  };
  for (auto& c : cases) {
    storeFile(c.path);
    item->rec[kBoxLayoutHost8.importMode] = c.mode;
    item->rec[kBoxLayoutHost8.importFlag] = 0;
    item->rec[kBoxLayoutHost8.importDepth] = 0;
    RecPutI32(item->rec.data(), kBoxLayoutHost8.scaleAcross, kFixedOne / 2);
    ASSERT_EQ(0, ImportPictureIntoBox(pic, stored)) << c.path;
    // Import mode 1 becomes 3 with the flag and full depth; other modes stay.
    EXPECT_EQ(c.mode == 1 ? 3 : c.mode, item->rec[kBoxLayoutHost8.importMode]) << c.path;
    EXPECT_EQ(c.mode == 1 ? 1 : 0, item->rec[kBoxLayoutHost8.importFlag]) << c.path;
    EXPECT_EQ(c.mode == 1 ? 0xFF : 0, item->rec[kBoxLayoutHost8.importDepth]) << c.path;
    EXPECT_EQ(c.type, item->picture.fileType) << c.path;
    std::array<Fixed, 4> bounds{0, 0, c.height * kFixedOne, c.width * kFixedOne};
    EXPECT_EQ(bounds, item->picture.bounds) << c.path;
    EXPECT_FALSE(item->picture.empty);
    EXPECT_EQ(kFixedOne, RecGetI32(item->rec.data(), kBoxLayoutHost8.scaleAcross)) << "a new picture shows at 100 %";
    char path[256];
    GetBoxPicturePath(path, pic);
    EXPECT_STREQ(c.path, path);
  }

  // A file that is gone, and a box that takes no picture: no import.
  // (The host-6 import answers with its own result, which passes through.)
  storeFile("C:\\Pics\\gone.bmp");
  EXPECT_EQ(kHostVersion == 6 ? kFileNotFoundErr : kParamErr, ImportPictureIntoBox(pic, stored));
  storeFile("C:\\Pics\\dot.png");
  EXPECT_EQ(kParamErr, ImportPictureIntoBox(Named(doc, "text"), stored));
  HostDisposeHandle(stored);
}

TEST_F(DocumentHelpersTest, RevealSelectionShowsTheCurrentBoxSelectionAndRedraws) {
  HostDocument doc = vytest::DocBuilder()
                         .Add(vytest::TextBox("body", Rect(0, 0, 100, 300)))
                         .Add(vytest::PictureBox("pic", Rect(200, 0, 300, 100)))
                         .Story({"body"}, "Hello world")
                         .Load();
  HostItem body = Named(doc, "body");
  HostStory story = 0;
  ASSERT_EQ(0, HostGetBoxStory(body, &story, nullptr, nullptr, nullptr));
  ASSERT_EQ(0, HostSetTextSelection(story, 6, 11, 1));

  // Without a text box current nothing is shown or redrawn.
  HostSetCurrentBox(Named(doc, "pic"));
  RevealSelection();
  EXPECT_EQ(0u, vyhost::doc::LastShownText().box);
  EXPECT_TRUE(vyhost::WindowCalls().empty());

  HostSetCurrentBox(body);
  RevealSelection();
  vyhost::doc::ShownText shown = vyhost::doc::LastShownText();
  EXPECT_EQ(body, shown.box);
  EXPECT_EQ(6, shown.start);
  EXPECT_EQ(11, shown.end);
  const auto& calls = vyhost::WindowCalls();
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ("RedrawWindow", calls[0].call);
  EXPECT_EQ(vyhost::DocumentWindow(vyhost::doc::FindDocument(doc)->docId), calls[0].window);
  EXPECT_TRUE(calls[0].a & RDW_INVALIDATE);
}

}  // namespace
