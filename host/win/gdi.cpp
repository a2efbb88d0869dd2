// Drawing: canvases of 24-bit pixels as device contexts, logical palettes
// selected and realised into them, and device-independent bitmaps (1, 4, 8
// and 24 bits, bottom-up or top-down) blitted 1:1 with SRCCOPY, SRCAND or
// SRCPAINT. A colour table has biClrUsed entries, or 2^bits when that is 0;
// a pixel naming an entry past the table draws black. A palette display
// shows each pixel in the nearest colour it holds.
#include <cstring>
#include <map>

#include "host/core/standin.h"
#include "host/core/state.h"
#include "host/win/win.h"

namespace vyhost {
namespace {

struct Canvas {
  int width = 0, height = 0;
  std::vector<COLORREF> pixels;
  HPALETTE palette = nullptr;  // selected; null = the default palette
};

std::map<HDC, Canvas> gCanvases;
std::map<HPALETTE, std::vector<PALETTEENTRY>> gPalettes;
uintptr_t gNextObject = 0xA000;
bool gPaletteDisplay = false;

Canvas* Find(HDC dc, const char* call) {
  auto it = gCanvases.find(dc);
  if (it == gCanvases.end()) {
    RecordMisuse(std::string(call) + " on an unknown device context");
    return nullptr;
  }
  return &it->second;
}

uint32_t U32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// On a palette display a pixel shows the nearest colour the display holds:
// the twenty static colours, and the palette selected into the canvas.
constexpr COLORREF kStaticColours[20] = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000,
    0xC0C0C0, 0xC0DCC0, 0xF0CAA6, 0xF0FBFF, 0xA4A0A0, 0x808080, 0x0000FF,
    0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
};

COLORREF NearestDisplayColour(HPALETTE selected, COLORREF colour) {
  auto distance = [colour](COLORREF c) {
    int dr = (int)(c & 0xFF) - (int)(colour & 0xFF);
    int dg = (int)(c >> 8 & 0xFF) - (int)(colour >> 8 & 0xFF);
    int db = (int)(c >> 16 & 0xFF) - (int)(colour >> 16 & 0xFF);
    return dr * dr + dg * dg + db * db;
  };
  COLORREF best = kStaticColours[0];
  for (COLORREF c : kStaticColours)
    if (distance(c) < distance(best)) best = c;
  auto it = gPalettes.find(selected);
  if (selected && it != gPalettes.end())
    for (const PALETTEENTRY& e : it->second) {
      COLORREF c = e.peRed | e.peGreen << 8 | e.peBlue << 16;
      if (distance(c) < distance(best)) best = c;
    }
  return best;
}

}  // namespace

HDC NewCanvas(int width, int height, COLORREF fill) {
  HDC dc = (HDC)gNextObject++;
  Canvas& c = gCanvases[dc];
  c.width = width;
  c.height = height;
  c.pixels.assign((size_t)width * height, fill & 0xFFFFFF);
  return dc;
}

COLORREF CanvasPixel(HDC dc, int x, int y) {
  auto it = gCanvases.find(dc);
  if (it == gCanvases.end() || x < 0 || y < 0 || x >= it->second.width || y >= it->second.height)
    return 0xFFFFFFFF;
  return it->second.pixels[(size_t)y * it->second.width + x];
}

void SetPaletteDisplay(bool palette) { gPaletteDisplay = palette; }

HPALETTE SelectedPalette(HDC dc) {
  auto it = gCanvases.find(dc);
  return it == gCanvases.end() ? nullptr : it->second.palette;
}

int LivePaletteCount() { return (int)gPalettes.size(); }

void ResetDrawing() {
  gCanvases.clear();
  gPalettes.clear();
  gPaletteDisplay = false;
}

void LiveDrawingObjects(std::vector<std::string>& out) {
  for (auto& entry : gPalettes)
    out.push_back("palette of " + std::to_string(entry.second.size()) + " entries");
}

}  // namespace vyhost

using namespace vyhost;

// The screen's context: one canvas, made on first use.
extern "C" HDC GetDC(HWND window) {
  static HDC screen = nullptr;
  if (!screen || !gCanvases.count(screen)) screen = NewCanvas(1, 1, 0);
  return screen;
}

extern "C" int ReleaseDC(HWND window, HDC dc) { return Find(dc, "ReleaseDC") ? 1 : 0; }

extern "C" int GetDeviceCaps(HDC dc, int index) {
  if (!Find(dc, "GetDeviceCaps")) return 0;
  if (index == RASTERCAPS) return gPaletteDisplay ? RC_PALETTE : 0;
  return 0;
}

extern "C" HPALETTE CreatePalette(const LOGPALETTE* palette) {
  if (!palette || palette->palVersion != 0x300 || palette->palNumEntries == 0) return nullptr;
  HPALETTE p = (HPALETTE)gNextObject++;
  gPalettes[p].assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
  return p;
}

extern "C" HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground) {
  Canvas* c = Find(dc, "SelectPalette");
  if (!c) return nullptr;
  // The default palette stands for "none selected": answered when none was,
  // and taken back to select none again.
  const HPALETTE defaultPalette = (HPALETTE)(uintptr_t)0xA0FF;
  if (palette == defaultPalette) palette = nullptr;
  if (palette && !gPalettes.count(palette)) {
    RecordMisuse("SelectPalette of an unknown or deleted palette");
    return nullptr;
  }
  HPALETTE previous = c->palette;
  c->palette = palette;
  return previous ? previous : defaultPalette;
}

// Fonts are not modelled: a context draws in the system font, which a
// window without a font of its own answers to WM_GETFONT with none.
extern "C" HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  if (!Find(dc, "SelectObject")) return nullptr;
  RecordMisuse("SelectObject of an object that is no font the stand-in knows");
  return nullptr;
}

extern "C" UINT RealizePalette(HDC dc) {
  Canvas* c = Find(dc, "RealizePalette");
  if (!c || !c->palette) return 0;
  return (UINT)gPalettes[c->palette].size();
}

extern "C" BOOL DeleteObject(HGDIOBJ object) {
  HPALETTE p = (HPALETTE)object;
  if (!gPalettes.count(p)) {
    RecordMisuse("DeleteObject of an unknown or deleted object");
    return 0;
  }
  for (auto& entry : gCanvases)
    if (entry.second.palette == p) RecordMisuse("DeleteObject of a palette still selected");
  gPalettes.erase(p);
  return 1;
}

extern "C" int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight,
                             int xSrc, int ySrc, int srcWidth, int srcHeight, const void* bits,
                             const BITMAPINFO* info, UINT usage, DWORD rop) {
  Canvas* c = Find(dc, "StretchDIBits");
  if (!c || !bits || !info || usage != DIB_RGB_COLORS) return 0;
  const uint8_t* h = (const uint8_t*)info;
  if (U32(h) != 40) return 0;
  int32_t width = (int32_t)U32(h + 4), height = (int32_t)U32(h + 8);
  uint16_t bpp;
  std::memcpy(&bpp, h + 14, 2);
  uint32_t compression = U32(h + 16), clrUsed = U32(h + 32);
  if (compression != 0 || width <= 0 || height == 0) return 0;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return 0;
  if (rop != SRCCOPY && rop != SRCAND && rop != SRCPAINT) return 0;
  // The stand-in draws at the image's own size only.
  if (srcWidth != destWidth || srcHeight != destHeight || xSrc != 0 || ySrc != 0) return 0;
  bool bottomUp = height > 0;
  int32_t rows = bottomUp ? height : -height;
  uint32_t entries = bpp == 24 ? 0 : (clrUsed ? clrUsed : 1u << bpp);
  if (entries > (1u << (bpp == 24 ? 0 : bpp))) entries = bpp == 24 ? 0 : 1u << bpp;
  const uint8_t* table = h + 40;
  const uint8_t* pixels = (const uint8_t*)bits;
  int32_t stride = ((width * bpp + 31) / 32) * 4;
  for (int y = 0; y < destHeight && y < rows; y++) {
    const uint8_t* row = pixels + (size_t)(bottomUp ? rows - 1 - y : y) * stride;
    for (int x = 0; x < destWidth && x < width; x++) {
      COLORREF src;
      if (bpp == 24) {
        src = row[x * 3 + 2] | (row[x * 3 + 1] << 8) | (row[x * 3] << 16);
      } else {
        int perByte = 8 / bpp;
        int shift = (perByte - 1 - x % perByte) * bpp;
        uint32_t index = (row[x / perByte] >> shift) & ((1u << bpp) - 1);
        src = 0;
        if (index < entries) {
          const uint8_t* q = table + index * 4;
          src = q[2] | (q[1] << 8) | (q[0] << 16);
        }
      }
      if (gPaletteDisplay) src = NearestDisplayColour(c->palette, src);
      int dx = xDest + x, dy = yDest + y;
      if (dx < 0 || dy < 0 || dx >= c->width || dy >= c->height) continue;
      COLORREF& dst = c->pixels[(size_t)dy * c->width + dx];
      dst = rop == SRCCOPY ? src : rop == SRCAND ? (dst & src) : (dst | src);
    }
  }
  return destHeight;
}

extern "C" COLORREF GetPixel(HDC dc, int x, int y) {
  if (!Find(dc, "GetPixel")) return 0xFFFFFFFF;
  return CanvasPixel(dc, x, y);
}
