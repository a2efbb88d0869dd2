// The Windows stand-in: DIB blits of every depth with each raster
// operation and honoured colour-table sizes, menus from menu resources,
// version values looked up within their block, and the colour chooser.
#include <gtest/gtest.h>

#include <cstring>

#include "host/core/standin.h"
#include "host/win/modules.h"
#include "host/win/win.h"

using namespace vyhost;

namespace {

class WinTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetStandIn(); }
  void TearDown() override {
    EXPECT_EQ(std::vector<std::string>{}, Misuses());
    ResetStandIn();
  }
};

// A DIB: header, colour table and rows, built like a resource.
std::vector<uint8_t> Dib(int w, int h, int bpp, std::vector<uint32_t> table, uint32_t clrUsed,
                         std::vector<uint8_t> rows) {
  // Each table entry takes four bytes, and the fourth stays zero.
  std::vector<uint8_t> d(40 + table.size() * 4);
  BITMAPINFOHEADER bh{};
  bh.biSize = 40;
  bh.biWidth = w;
  bh.biHeight = h;
  bh.biPlanes = 1;
  bh.biBitCount = (WORD)bpp;
  bh.biClrUsed = clrUsed;
  std::memcpy(d.data(), &bh, 40);
  // A COLORREF has red in its low byte while the table stores blue first, so 0x0000FF is written
  // as 0, 0, 0xFF.
  for (size_t i = 0; i < table.size(); i++) {
    d[40 + i * 4] = (uint8_t)(table[i] >> 16);  // blue
    d[41 + i * 4] = (uint8_t)(table[i] >> 8);
    d[42 + i * 4] = (uint8_t)table[i];          // red
  }
  d.insert(d.end(), rows.begin(), rows.end());
  return d;
}

int Blit(HDC dc, const std::vector<uint8_t>& dib, int w, int h, DWORD rop) {
  BITMAPINFOHEADER bh;
  std::memcpy(&bh, dib.data(), 40);
  // A biClrUsed of zero means a full table: at 8 bits that is 256 entries or 1024 bytes, so the
  // pixels start at byte 1064. With two entries used they start at byte 48.
  size_t tableBytes = bh.biBitCount == 24 ? 0 : (size_t)(bh.biClrUsed ? bh.biClrUsed : 1u << bh.biBitCount) * 4;
  return StretchDIBits(dc, 1, 1, w, h, 0, 0, w, h, dib.data() + 40 + tableBytes,
                       (const BITMAPINFO*)dib.data(), DIB_RGB_COLORS, rop);
}

TEST_F(WinTest, BlitsEveryDepthWithEachRasterOperation) {
  const COLORREF red = 0x0000FF, green = 0x00FF00;
  // Two pixels wide, bottom-up: the first stored row is the bottom one.
  struct Case {
    int bpp;
    std::vector<uint32_t> table;
    // Rows are padded to four bytes: a 24-bit row of two pixels has 6 bytes of colour and 2 of
    // padding.
    std::vector<uint8_t> rows;
  } cases[] = {
      {1, {red, green}, {0x40, 0, 0, 0, 0x80, 0, 0, 0}},            // bottom 0 1, top 1 0
      {4, std::vector<uint32_t>(16, 0), {0x01, 0, 0, 0, 0x10, 0, 0, 0}},
      {8, std::vector<uint32_t>(256, 0), {0, 1, 0, 0, 1, 0, 0, 0}},
      {24, {}, {0, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0}},
  };
  for (Case& c : cases) {
    // With biClrUsed zero the table must be full length, though the pixels use only indexes 0 and
    // 1.
    if (c.bpp == 4 || c.bpp == 8) c.table[0] = red, c.table[1] = green;
    auto dib = Dib(2, 2, c.bpp, c.table, 0, c.rows);
    HDC dc = NewCanvas(4, 4, 0x808080);
    ASSERT_EQ(2, Blit(dc, dib, 2, 2, SRCCOPY)) << c.bpp;
    // The image's top left pixel comes from the second stored row, which begins with index 1,
    // green.
    EXPECT_EQ(green, CanvasPixel(dc, 1, 1)) << c.bpp;
    EXPECT_EQ(red, CanvasPixel(dc, 2, 1)) << c.bpp;
    EXPECT_EQ(red, CanvasPixel(dc, 1, 2)) << c.bpp;
    EXPECT_EQ(green, CanvasPixel(dc, 2, 2)) << c.bpp;
    EXPECT_EQ(0x808080u, CanvasPixel(dc, 0, 0)) << "outside the image";
    // The canvas already shows this image, and a colour ANDed with itself stays the same.
    Blit(dc, dib, 2, 2, SRCAND);
    EXPECT_EQ(green, CanvasPixel(dc, 1, 1));
    HDC paint = NewCanvas(4, 4, 0x800000);
    Blit(paint, dib, 2, 2, SRCPAINT);
    // Blue 0x800000 ORed with green 0x00FF00 gives 0x80FF00.
    EXPECT_EQ(0x80FF00u, CanvasPixel(paint, 1, 1)) << c.bpp;
    HDC mask = NewCanvas(4, 4, 0x0000F0);
    Blit(mask, dib, 2, 2, SRCAND);
    // Red 0x0000FF keeps the 0xF0 of the background, while green shares no bit with it and leaves
    // 0.
    EXPECT_EQ(0x0000F0u, CanvasPixel(mask, 2, 1)) << c.bpp;
    EXPECT_EQ(0u, CanvasPixel(mask, 1, 1)) << c.bpp;
  }
}

TEST_F(WinTest, ColourTableHasBiClrUsedEntries) {
  // Two entries in the table; the pixels behind it start right after them.
  auto dib = Dib(2, 1, 8, {0x0000FF, 0x00FF00}, 2, {1, 7, 0, 0});
  HDC dc = NewCanvas(4, 4, 0xFFFFFF);
  ASSERT_EQ(1, Blit(dc, dib, 2, 1, SRCCOPY));
  EXPECT_EQ(0x00FF00u, CanvasPixel(dc, 1, 1));
  EXPECT_EQ(0u, CanvasPixel(dc, 2, 1)) << "an index past the table draws black";
}

TEST_F(WinTest, MenusAndVersionValuesComeFromTheModule) {
  // Flags 0x0090 mark a popup that is also the last item of its level, with the text T. Its own
  // level holds item 1 with the text a, then a last separator with flags 0x0880.
  vyres::Resource menu{vyres::kTypeMenu, 7, 1033, "",
                       {0x90, 0, 0, 0, 'T', 0, 0, 0, 1, 0, 'a', 0, 0x80, 0x08, 0, 0, 0}};
  vyres::Resource version{vyres::kTypeVersion, 1, 1033, "",
                          {1, 0, 0, 0, 2, 0, 2, 0, '\\', 'K', 'v', 0}};
  HINSTANCE inst = LoadModule("C:\\X\\Velarion.xnt");
  auto bytes = vyres::WriteContainer({menu, version});
  ASSERT_TRUE(VyBindModuleResources(inst, bytes.data(), (DWORD)bytes.size()));
  HMENU bar = LoadMenuA(inst, MAKEINTRESOURCEA(7));
  ASSERT_NE(nullptr, bar);
  EXPECT_EQ(nullptr, LoadMenuA(inst, MAKEINTRESOURCEA(8)));
  char text[8];
  EXPECT_EQ(1, GetMenuStringA(bar, 0, text, 8, MF_BYPOSITION));
  EXPECT_STREQ("T", text);
  HMENU popup = GetSubMenu(bar, 0);
  ASSERT_EQ(2, GetMenuItemCount(popup));
  EXPECT_EQ(0u, GetMenuState(popup, 0, MF_BYPOSITION));
  EXPECT_EQ(MF_SEPARATOR, GetMenuState(popup, 1, MF_BYPOSITION));
  EXPECT_TRUE(DestroyMenu(bar));
  // Destroying the bar must take the popup along, or a live object would be listed here.
  EXPECT_EQ(std::vector<std::string>{}, LiveObjects());

  char name[8];
  // Eight bytes hold seven characters of the path and the terminator.
  GetModuleFileNameA(inst, name, 8);
  EXPECT_STREQ("C:\\X\\Ve", name);
  // The path differs in case from the loaded one and must still find the module.
  DWORD size = GetFileVersionInfoSizeA("c:\\x\\velarion.xnt", nullptr);
  ASSERT_EQ(16u, size);
  std::vector<uint8_t> block(size);
  ASSERT_TRUE(GetFileVersionInfoA("C:\\X\\Velarion.xnt", 0, size, block.data()));
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\K", &value, &length));
  // The length counts the terminator: one letter and a zero byte.
  EXPECT_EQ(2u, length);
  EXPECT_STREQ("v", (const char*)value);
  EXPECT_FALSE(VerQueryValueA(block.data(), "\\Missing", &value, &length));
  block[4] = 9;  // more values promised than the block holds
  EXPECT_FALSE(VerQueryValueA(block.data(), "\\Missing", &value, &length));
}

}  // namespace
