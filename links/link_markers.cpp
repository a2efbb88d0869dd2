// Link marker events and drawing. Nothing is kept between events: each
// draw reads the settings and the box's line table afresh.
#include "links/link_markers.h"

#include <cstring>

#include "links/link_settings.h"
#include "links/link_storage.h"
#include "support/host_interface.h"
#include "support/line_record.h"
#include "support/record.h"
#include "support/windows_services.h"

namespace {

// Height settings are 16.16 factors of the line's leading; only exactly 1.0 gets the second serif
// in DrawLinkMarker.
constexpr Fixed kFullHeight = 0x10000;

double Points(Fixed f) { return f / 65536.0; }

// On host 8 the record holds a pointer, copied out bytewise and then followed; a null pointer
// counts as position 0.
Fixed MarkerPosition(const uint8_t* event) {
#if VY_HOST == 8
  const Fixed* position = nullptr;
  std::memcpy(&position, event + MARKEREVENT_POSITION, sizeof position);
  return position ? *position : 0;
#else
  return RecGetI32(event, MARKEREVENT_POSITION);
#endif
}

void Line(uint32_t context, const double* pen, double x0, double y0, double x1, double y1) {
  const double from[2] = {x0, y0}, to[2] = {x1, y1};
  HostDrawLine(context, pen, from, to);
}

}  // namespace

// The answer travels in the reply field, since the return value stays 0. The lower bound is
// exclusive: on host 8, event 132 is answered 1, while 133 to 142 are answered 0 for the two link
// kinds.
int32_t HandleMarkerEvent(void* record) {
  uint8_t* event = (uint8_t*)record;
  int32_t id = RecGetI32(event, MARKEREVENT_ID);
  bool ours = false;
  if (id > kFirstMarkerEvent && id <= kLastMarkerEvent) {
    FourCharCode kind = RecGetU32(event, MARKEREVENT_KIND);
    ours = kind == MARKER_LINK_START || kind == MARKER_LINK_END;
    if (ours && id == kMarkerDrawEvent)
      (void)DrawMarkerAt(kind, RecGetU32(event, MARKEREVENT_BOX), RecGetI16(event, MARKEREVENT_LINE),
                         MarkerPosition(event), RecGetU32(event, MARKEREVENT_VIEW));  // always 1
  }
  RecPutI16(event, MARKEREVENT_REPLY, ours ? 0 : 1);
  return 0;
}

// Hidden markers and a nonzero draw state both end the call before any host drawing, still with 1.
// The state starts at 0, so drawing goes ahead if the query leaves it unset.
int16_t DrawMarkerAt(FourCharCode kind, HostItem textBox, int16_t line, Fixed position, uint32_t view) {
  int16_t plain = 0;
  HostGetDrawState(&plain);
  if (!gLinkSettings.showLinkMarkers || plain) return 1;
  DrawLinkMarker(textBox, line, position, kind == MARKER_LINK_START, gLinkSettings.markerWidth,
                 gLinkSettings.markerLength, gLinkSettings.markerHeight, kMinMarkerHeight, view,
                 gLinkSettings.markerColor);
  return 1;
}

void DrawLinkMarker(HostItem textBox, int16_t line, Fixed position, int16_t startMarker, Fixed strokeWidth,
                    Fixed serifLength, Fixed height, Fixed minHeight, uint32_t view, const uint16_t* colour) {
  int32_t value = 0;
  uint32_t context = 0;
  if (HostGetDrawingContext(view, &value, &context) != 0) return;
  // 16-bit colour components become percentages, so 0xFFFF gives 100; the last entry is the stroke
  // width in points.
  const double pen[5] = {colour[0] * 100.0 / 65535, colour[1] * 100.0 / 65535, colour[2] * 100.0 / 65535, 80.0,
                         Points(strokeWidth)};
  double hw = Points(strokeWidth) / 2;
  HostHandle lines = HostNewHandle(0);
  if (!lines) return;
  int32_t first = 0;
  Fixed origin[2] = {0, 0};
  const uint8_t* table = nullptr;
  // The order matters: the line index is checked against the table's size before the record is
  // addressed, and the lock comes last, so a failed test leaves nothing to unlock.
  if (HostGetLineTable(textBox, lines, &first) == 0 && HostGetLineOrigin(textBox, origin) == 0 && line >= 0 &&
      (line + 1) * kLineRecordSize <= HostGetHandleSize(lines) && (table = (const uint8_t*)HostLockHandle(lines))) {
    const uint8_t* rec = table + line * kLineRecordSize;
    // The line's baseline from the origin, and its height by its leading.
    Fixed base = RecGetI32(rec, LINEREC_TOP) + origin[0];
    // The record must be read before the unlock, as the pointer into the table is not to be used
    // afterwards.
    Fixed lh = RecGetI32(rec, LINEREC_LEADING);
    HostUnlockHandle(lines);
    // With 4-point leading and a height of 0.5, h is 2 points and is raised to the 3-point
    // minimum. The serif is a fraction of the raised height.
    Fixed h = HostFixedMultiply(lh, height);
    if (h < minHeight) h = minHeight;
    Fixed s = HostFixedMultiply(h, serifLength);
    double x = Points(position), b = Points(base), top = Points(base - lh), hp = Points(h), sp = Points(s);
    // An opening marker hangs down from the line's top, a closing one rises from the baseline with
    // its serifs to the left. The upright runs half a stroke past both ends to fill the corners.
    if (startMarker) {
      if (height == kFullHeight) Line(context, pen, x + hw, top + hp, x + sp, top + hp);
      Line(context, pen, x + hw, top, x + sp, top);
      Line(context, pen, x, top + hp + hw, x, top - hw);
    } else {
      if (height == kFullHeight) Line(context, pen, x - hw, b - hp, x - sp, b - hp);
      Line(context, pen, x - hw, b, x - sp, b);
      Line(context, pen, x, b - hp - hw, x, b + hw);
    }
  }
  HostDisposeHandle(lines);
}

void RedrawCurrentDocument(void) {
  // A zero window means there is no current document, and nothing is redrawn.
  int16_t window = HostGetCurrentDocWindow();
  if (window) ResumeWindowRedraw(window);
}
