// The Windows services and the message and dialog-item bridges, driven
// through the stand-in with the plug-in's own compiled resources.
#include "support/windows_services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "host/document/model.h"
#include "host/resources/resources.h"
#include "host/testkit/own_resources.h"
#include "host/testkit/plugin_test.h"
#include "host/testkit/temp_folder.h"
#include "host/ui/interface.h"
#include "host/win/modules.h"
#include "host/win/win.h"
#include "support/host_strings.h"
#include "support/record.h"
#include "support/text_test_support.h"

using vytest::UString;
using vytest::UText;
using vytest::Utf8;

namespace {

class WindowsServicesTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    // A fatal failure here makes the test framework skip the test body, so no test runs on
    // resources that did not start.
    ASSERT_TRUE(StartOwnResources(activation_, values_, 7));
  }
  void TearDown() override {
    DisposeInterfaceGlobals();
    // Counted after the plug-in's globals are gone but before the base class tears down, so texts
    // held by the globals themselves are not taken for leaks.
    EXPECT_EQ(0, vyhost::LiveStringCount());
    PluginTest::TearDown();
  }
  uint16_t values_[2];
  HostActivationRecord activation_{};
};

TEST_F(WindowsServicesTest, StringListsGiveEntriesEmptyTextsAndNothingBeyond) {
  EXPECT_EQ(0, gPrefsResFile) << "no preferences folder: the file is not open";
  char text[256];
  // The buffer is not initialised, so reading an empty text shows that the loader wrote the
  // terminator itself.
  LoadStrqCString(text, 29600, 8);
  EXPECT_STREQ("", text);
  UChar u[64];
  LoadStrqUString(u, 64, 29600, 11);
  EXPECT_EQ(UString(UTEXT("Warning")), UString(u));
  // The buffer still holds the text of the load above, so an empty first unit shows that an entry
  // past the end clears the output instead of leaving it alone.
  LoadStrqUString(u, 64, 29600, 28);
  EXPECT_EQ(0, u[0]) << "beyond the list's count";
  LoadStrqCString(text, 29590, 152);
  // The byte 0x92 is the curly apostrophe of Windows Latin. The comparison covers 25 bytes, up to
  // and including the bar, so what follows the bar is not checked.
  EXPECT_EQ(0, std::strncmp(text, "Can\x92t open data snapshot|", 25));
  EXPECT_EQ(0, vyhost::LiveStringCount());
  int16_t undo = CallHostWithOwnResources(0, 29650, 3, 4);
  EXPECT_EQ(u"Redo Data LInk Change", vyhost::RegisteredUndoName(undo).redo);
  int16_t error = RegisterErrorText("Disk gone");
  EXPECT_EQ(u"Disk gone", vyhost::RegisteredErrorText(error));
}

TEST_F(WindowsServicesTest, FileTypeListsAndTheFilterRecord) {
  struct Case {
    const char* list;
    std::vector<uint32_t> codes;
  } cases[] = {
      {"*.dd;*.txt", {0x6464, 0x747874}},
      {"*.txt;*.tsv;*.csv", {0x747874, 0x767374, 0x767363}},
      {"*", {42}},
      {"*.html;*.x", {0x6D7468, 0x78}},
      {"", {}},
  };
  // A code packs up to three letters of the extension with the first letter in the low byte: tsv
  // gives 0x767374, html is cut to htm, and a bare star is its own character code, 42.
  for (const Case& c : cases) {
    uint32_t codes[8] = {};
    int16_t n = ParseFileTypeList(c.list, codes, 8);
    EXPECT_EQ(c.codes, std::vector<uint32_t>(codes, codes + n)) << c.list;
  }
  uint32_t extra[] = {0x54584554};
  void* holder = SetupFileTypeFilter(12, nullptr, 11, nullptr, 1, extra);
  uintptr_t address;
  // The holder is a pointer to a pointer: its first bytes are the address of the record. Copying
  // them out assumes no type or alignment for the holder.
  std::memcpy(&address, holder, sizeof address);
  EXPECT_EQ((uintptr_t)gFileTypeFilter, address);
  const uint8_t* f = gFileTypeFilter;
  EXPECT_STREQ("Data Snapshot Files", (const char*)f);
  // Three codes come from list entry 12 and one from the extra types, hence 4. The codes start at
  // offset 84 in steps of 4, so the extra one sits at 84 + 3 * 4 = 96.
  EXPECT_EQ(4, RecGetI16(f, 64));
  EXPECT_EQ(0x54584554u, RecGetU32(f, 68));
  EXPECT_EQ(7, RecGetI16(f, 72));
  EXPECT_EQ(0u, RecGetU32(f, 76));
  EXPECT_EQ(0u, RecGetU32(f, 80));
  EXPECT_EQ(0x747874u, RecGetU32(f, 84));
  EXPECT_EQ(0x747874u, RecGetU32(f, 96)) << "TEXT is stored as txt";
  // A long prompt is cut to 63 bytes; a long list stops at the capacity.
  std::string prompt(100, 'p'), list;
  // 40 patterns are 8 more than the record's 32 slots.
  for (int i = 0; i < 40; i++) list += "*.a;";
  SetupFileTypeFilter(0, list.c_str(), 0, prompt.c_str(), 0, nullptr);
  EXPECT_EQ(63u, std::strlen((const char*)f));
  EXPECT_EQ(kFileFilterCapacity, RecGetI16(f, 64));
}

TEST_F(WindowsServicesTest, ColoursKeysAndTheColourChooser) {
  uint16_t rgb[3];
  // A COLORREF is 0x00BBGGRR, and each byte becomes the high byte of a 16-bit part: red 0x00,
  // green 0x80 and blue 0xFF give 0x0000, 0x8000 and 0xFF00.
  ColorRefToRGB(0x00FF8000, rgb);
  EXPECT_EQ(0x0000, rgb[0]);
  EXPECT_EQ(0x8000, rgb[1]);
  EXPECT_EQ(0xFF00, rgb[2]);
  vyhost::SetKeyDown(VK_CONTROL, true);
  vyhost::SetKeyDown(VK_MENU, true);
  EXPECT_EQ(0x28, GetModifierKeys());

  const uint16_t initial[3] = {0x1200, 0x3400, 0x5600};
  uint16_t out[3] = {1, 1, 1};
  vyhost::ScriptColorChooser(true, 0x563412);  // the same colour
  // Accepting the colour that was passed in counts as no change, so the answer is false. Red 0x12,
  // green 0x34 and blue 0x56 make the COLORREF 0x563412 scripted above.
  EXPECT_FALSE(PickColor(initial, "Choose link marker color:", out));
  auto seen = vyhost::LastColorChooser();
  EXPECT_EQ(0x563412u, seen.initial);
  EXPECT_EQ(CC_RGBINIT | CC_ENABLEHOOK, seen.flags);
  EXPECT_EQ("Choose link marker color:", seen.title);
  EXPECT_TRUE(seen.placed);
  vyhost::ScriptColorChooser(false, 0xFF);
  EXPECT_FALSE(PickColor(initial, "x", out));
  vyhost::ScriptColorChooser(true, 0x0000FF);
  ASSERT_TRUE(PickColor(initial, "x", out));
  EXPECT_EQ(0xFF00, out[0]);
  EXPECT_EQ(0, out[2]);
}

TEST_F(WindowsServicesTest, TransparentPictureKeepsTheBackgroundUnderWhite) {
  int16_t w = 0, h = 0;
  HostHandle picture = LoadPictureResource(29560, &w, &h);
  ASSERT_NE(0u, picture);
  EXPECT_EQ(16, w);
  EXPECT_EQ(14, h);
  HDC dc = vyhost::NewCanvas(20, 20, 0x00A0B0);
  DrawPictureTransparent(dc, 2, 2, picture);
  EXPECT_EQ(0x00A0B0u, vyhost::CanvasPixel(dc, 2, 2)) << "white is transparent";
  // The picture was drawn from (2, 2), so canvas (6, 2) is its column 4, row 0. The last check, at
  // (0, 0), lies outside the picture.
  EXPECT_EQ(0x933A1Fu, vyhost::CanvasPixel(dc, 6, 2)) << "colour 1 drawn opaque";
  EXPECT_EQ(0x3DA3E8u, vyhost::CanvasPixel(dc, 6, 4)) << "colour 2 drawn opaque";
  EXPECT_EQ(0x00A0B0u, vyhost::CanvasPixel(dc, 0, 0));
  DisposePictureResource(picture);
  EXPECT_EQ(0u, LoadPictureResource(1234, &w, &h));
}

// An 8-bit bitmap 4 x 2 of a full colour table: entry 0 white (so it is
// the transparent colour), entries 1 and 2 colours no display holds of itself.
constexpr COLORREF kInk = 0x123456, kWash = 0x2060A0;
// The block is a 40-byte header, 256 table entries of 4 bytes and two rows of 4 pixels, 1072 bytes
// in all. Table entries from 3 up stay black.
std::vector<uint8_t> EightBitBitmap() {
  std::vector<uint8_t> dib(40 + 256 * 4 + 2 * 4, 0);
  RecPutU32(dib.data(), 0, 40);
  RecPutI32(dib.data(), 4, 4);
  RecPutI32(dib.data(), 8, 2);  // bottom-up
  RecPutU16(dib.data(), 12, 1);
  RecPutU16(dib.data(), 14, 8);
  COLORREF table[3] = {0xFFFFFF, kInk, kWash};
  for (int i = 0; i < 3; i++) {
    // Table entries are stored blue, green, red, unused, while a COLORREF has blue in its highest
    // used byte: kInk 0x123456 is written as 0x12, 0x34, 0x56.
    dib[40 + 4 * i] = (uint8_t)(table[i] >> 16);
    dib[40 + 4 * i + 1] = (uint8_t)(table[i] >> 8);
    dib[40 + 4 * i + 2] = (uint8_t)table[i];
  }
  // Four one-byte pixels reach exactly the four-byte boundary that bitmap rows must end on, so no
  // padding is needed.
  const uint8_t rows[2][4] = {{1, 0, 2, 0}, {0, 1, 2, 1}};  // bottom row first
  std::memcpy(dib.data() + 40 + 256 * 4, rows, sizeof rows);
  return dib;
}

TEST_F(WindowsServicesTest, PaletteOfAnEightBitPictureOnAPaletteDisplay) {
  // Type 2 is the Windows resource type for bitmaps, which makes this bitmap 4000.
  vyhost::AddHostResource(2, 4000, EightBitBitmap());
  int16_t w = 0, h = 0;
  // Without a palette display no palette is made, and one drawn later shows
  // the nearest colours the display holds.
  HostHandle plain = LoadPictureResource(4000, &w, &h);
  ASSERT_NE(0u, plain);
  EXPECT_EQ(0, vyhost::LivePaletteCount());
  vyhost::SetPaletteDisplay(true);
  HostHandle fourBit = LoadPictureResource(29560, &w, &h);
  EXPECT_EQ(0, vyhost::LivePaletteCount()) << "only 8-bit pictures get a palette";
  DisposePictureResource(fourBit);
  HostHandle picture = LoadPictureResource(4000, &w, &h);
  ASSERT_NE(0u, picture);
  EXPECT_EQ(4, w);
  EXPECT_EQ(2, h);
  EXPECT_EQ(1, vyhost::LivePaletteCount());

  const COLORREF back = 0x00A0B0;
  HDC approximated = vyhost::NewCanvas(6, 4, back);
  DrawPictureTransparent(approximated, 1, 1, plain);
  EXPECT_NE(kInk, vyhost::CanvasPixel(approximated, 1, 1));

  HDC dc = vyhost::NewCanvas(6, 4, back);
  DrawPictureTransparent(dc, 1, 1, picture);
  EXPECT_EQ(nullptr, vyhost::SelectedPalette(dc)) << "the previous palette is selected again";
  // The picture stands one pixel in from the corner. Its top row is the second entry of rows, {0,
  // 1, 2, 1}: background, ink, wash, ink.
  const COLORREF expected[4][6] = {
      {back, back, back, back, back, back},
      {back, back, kInk, kWash, kInk, back},
      {back, kInk, back, kWash, back, back},
      {back, back, back, back, back, back},
  };
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 6; x++)
      EXPECT_EQ(expected[y][x], vyhost::CanvasPixel(dc, x, y)) << x << "," << y;

  DisposePictureResource(picture);
  DisposePictureResource(plain);
  EXPECT_EQ(0, vyhost::LivePaletteCount());
}

TEST_F(WindowsServicesTest, RedrawVersionMenusAndDialogItems) {
  int16_t window = vyhost::doc::NewDocument("Doc").docId;
  SuspendWindowRedraw(window);
  ResumeWindowRedraw(window);
  const auto& calls = vyhost::WindowCalls();
  // Suspending sends one message. Resuming sends WM_SETREDRAW with 1 and then asks for a repaint,
  // since Windows does not repaint by itself what was missed while redraw was off.
  ASSERT_EQ(3u, calls.size());
  EXPECT_EQ(vyhost::DocumentWindow(window), calls[0].window);
  EXPECT_EQ(WM_SETREDRAW, calls[0].a);
  EXPECT_EQ(0u, calls[0].b);
  EXPECT_EQ(1u, calls[1].b);
  EXPECT_EQ(RDW_INVALIDATE | RDW_ALLCHILDREN, calls[2].a);

  UChar version[256], description[256];
  ASSERT_EQ(1, GetVersionStrings(version, description));
  EXPECT_EQ(UString(UTEXT("1.0.0")), UString(version));
  EXPECT_EQ(UString(UTEXT("Velarion data linking 1.0.0 Copyright 2024 the Velarion authors")),
            UString(description));

  HMENU win = LoadMenuA(gModuleInstance, MAKEINTRESOURCEA(29660));
  HostMenu menu = 0;
  int16_t ids[8] = {};
#if VY_HOST == 6
  uint8_t title[256];  // host 6 answers the title counted
  ASSERT_EQ(0, CreateHostMenuFromWinMenu(&menu, ids, title, win));
  // The count byte 0x12 is 18, the length of the title with its ampersand and spaces, so 19 bytes
  // are compared.
  EXPECT_EQ(std::string("\x12&Turn Change Marks"), std::string((const char*)title, 19));
#else
  HostString title = 0;
  ASSERT_EQ(0, CreateHostMenuFromWinMenu(&menu, ids, &title, win));
#endif
  // The Windows menu is destroyed first, so the checks below rest on texts and ids that the host
  // menu holds itself.
  DestroyMenu(win);
  const vyhost::MenuModel* m = vyhost::FindMenu(menu);
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(u"&Turn Change Marks", m->title);
  ASSERT_EQ(4u, m->items.size());
  EXPECT_EQ(ids[3], m->items[3].commandId);
  EXPECT_EQ(u"Off for All &Links", m->items[3].text);
#if VY_HOST != 6
  // The title is the caller's copy; left unreleased it would show in the string count at TearDown.
  HostDisposeString(title);
#endif
  HostDisposeMenu(menu);

  HostDialog d = vyhost::NewDialog({3, 9});
  EXPECT_EQ(12, SetDialogUTitle(nullptr));
  EXPECT_EQ(0, SetDialogUTitle(UTEXT("Log")));
  EXPECT_EQ(u"Log", vyhost::DialogTitle(d));
  EXPECT_EQ(0, SetControlUText(d, 9, UTEXT("0123456789"), 0));
  // Ten units hold nine characters and the terminator, so the ten-digit text loses its last digit.
  UChar buf[10];
  EXPECT_EQ(0, GetControlUText(d, 9, buf, 10, 0, 0));
  EXPECT_EQ(UString(UTEXT("012345678")), UString(buf));
  EXPECT_EQ(0, SetControlUHelp(d, 3, UTEXT("tip")));
  EXPECT_EQ(u"tip", vyhost::DialogItem(d, 3)->help);
  vyhost::CloseDialog(d);
}

TEST_F(WindowsServicesTest, StyleSheetNamesAndFonts) {
  uint8_t record[132];
  // Bytes that the setter leaves unwritten would show up as 0xEE instead of 0.
  std::memset(record, 0xEE, sizeof record);
  UString longName(70, u'n');
  SetStyleSheetUName(record, longName.c_str());
  EXPECT_EQ(63, RecGetI32(record, 128));
  // In host 8 the 63 UTF-16 units fill bytes 0 to 125, so the terminator is at 126, right before
  // the length field at 128.
  EXPECT_EQ(0, RecGetU16(record, 126));
  UChar out[65];
  RecPutI32(record, 128, 1000);  // a host length above the buffer
  GetStyleSheetUName(record, out);
  EXPECT_EQ(63, UStrLen(out));
  // The field's bytes: UTF-16 units in host 8, Windows Latin in hosts 7 and 6.
  const UString accented = vytest::MakeUText(u"Caf\u00E9");
  SetStyleSheetUName(record, accented.c_str());
  EXPECT_EQ(4, RecGetI32(record, 128));
  const std::string field((const char*)record, 10);
  EXPECT_EQ(kHostVersion == 8 ? std::string("C\0a\0f\0\xE9\0\0\0", 10) : std::string("Caf\xE9\0\0\0\0\0\0", 10), field);
  GetStyleSheetUName(record, out);
  EXPECT_EQ(accented, UString(out));
  vyhost::AddFont(u"Helvetica");
  // The buffer is both input and output: the lookup ignores case and puts the host's own spelling
  // back.
  char font[256] = "helvetica";
  EXPECT_TRUE(FindFontByCName(0, font, 0, 0));
  EXPECT_STREQ("Helvetica", font);
  vyhost::AddColor(1, 5, u"Cyan");
  char color[256];
  EXPECT_EQ(0, GetColorCName(1, 5, 0, 0, color));
  EXPECT_STREQ("Cyan", color);
  int32_t id = 0;
  EXPECT_EQ(0, FindColorByCName(1, "cyan", &id));
  EXPECT_EQ(5, id);
}

TEST_F(WindowsServicesTest, PreferencesFileOpensAndClosesWithItsChanges) {
  // SetUp has already started the globals without a preferences folder. They are closed first, so
  // that the start below is the one that sees the folder.
  DisposeInterfaceGlobals();
  TempFolder prefs("vy_prefs");
  ASSERT_FALSE(prefs.Path().empty());
  std::filesystem::path dir = prefs.Path();
  vyhost::SetPreferencesFolder(dir.string());
  int16_t before = HostGetCurResFile();
  ASSERT_EQ(1, InitInterfaceGlobals(&activation_));
  EXPECT_GT(gPrefsResFile, 0);
  EXPECT_EQ(before, HostGetCurResFile()) << "the remembered file is current again";
  UsePrefsOrOwnResFile(1);
  EXPECT_EQ(gPrefsResFile, HostGetCurResFile());
  UsePrefsOrOwnResFile(0);
  EXPECT_EQ(gPluginResFile, HostGetCurResFile());
  DisposeInterfaceGlobals();
  EXPECT_TRUE(std::filesystem::exists(dir / "Velarion.prf"));
  RemoveTempFolder(prefs.Path());
  // Started once more so that the disposal in TearDown has a matching start; it succeeds although
  // the folder has been removed.
  ASSERT_EQ(1, InitInterfaceGlobals(&activation_));
}

}  // namespace
