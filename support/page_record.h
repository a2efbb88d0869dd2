// Page and layer records the host fills for the plug-in: the 10-byte page
// information of a box or of a spread's pages, and the 16-byte layer record.
#pragma once
#include <cstdint>

constexpr int32_t kPageInfoSize = 10;
enum : int {
  PAGEINFO_SPREAD = 0,      // int16 spread number, from 1; -m for master page m's spread
  PAGEINFO_INDEX = 2,       // int16 page index in the document, from 1 (0 off the pages)
  PAGEINFO_IN_SPREAD = 4,   // int16 page position in its spread, from 0
  PAGEINFO_NUMBER = 6,      // int16 page number (2001 / 2002 on the pasteboard)
  PAGEINFO_MASTER = 8,      // int16 master page index, from 1 (0 none)
};
// A page of a master spread has index 0 and number 0 and names its master:
// that is how a box on a master page is told from one on a document page
// (whose master is the one the page is based on).
constexpr int16_t kPasteboardLeft = 2001;
constexpr int16_t kPasteboardRight = 2002;

constexpr int32_t kLayerRecordSize = 16;
enum : int {
  LAYERREC_VISIBLE = 0,   // int16 non-zero when shown
  LAYERREC_FLAGGED = 2,   // int16 non-zero when the layer is kept out of output
  LAYERREC_LOCKED = 4,    // int16
  LAYERREC_COLOUR = 8,    // uint32 RGB
};
