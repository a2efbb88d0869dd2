// Drawing link markers: the host sends text-marker events for the markers
// of a story; the two link-marker kinds are answered as the plug-in's own
// and drawn as thin brackets in the marker colour, an opening one at a
// link's start and a closing one at its end.
//   TextMarkerEvent (host 8): 0 i32 event id, 8 i16 reply (0 ours, 1 not),
//   0x0A i16 line index, 0x0C u32 text box, 0x14 i32 marker kind, 0x18
//   native pointer to the 16.16 horizontal position, 0x34 u32 view. The
//   host-7 and host-6 records hold the position itself at 0x18 and the view
//   at 0x24.
#pragma once
#include <cstdint>

#include "support/host_types.h"

constexpr int32_t kTextMarkerEventSize = 0x38;
enum : int {
  MARKEREVENT_ID = 0x00,
  MARKEREVENT_REPLY = 0x08,
  MARKEREVENT_LINE = 0x0A,
  MARKEREVENT_BOX = 0x0C,
  MARKEREVENT_KIND = 0x14,
  MARKEREVENT_POSITION = 0x18,
  MARKEREVENT_VIEW = VY_HOST == 8 ? 0x34 : 0x24,
};

// The text-marker events: the first is registered and always answered 1,
// the rest are answered for the link kinds, and one of them draws.
constexpr int32_t kFirstMarkerEvent = VY_HOST == 6 ? 177 : 132;
constexpr int32_t kLastMarkerEvent = VY_HOST == 6 ? 187 : 142;
constexpr int32_t kMarkerDrawEvent = VY_HOST == 6 ? 179 : 134;

// The smallest marker, 16.16 points.
constexpr Fixed kMinMarkerHeight = 0x30000;

// A host event handler: sets the reply, draws on the draw event; 0.
int32_t HandleMarkerEvent(void* event);
int16_t DrawMarkerAt(FourCharCode kind, HostItem textBox, int16_t line, Fixed position, uint32_t view);
void DrawLinkMarker(HostItem textBox, int16_t line, Fixed position, int16_t startMarker, Fixed strokeWidth,
                    Fixed serifLength, Fixed height, Fixed minHeight, uint32_t view, const uint16_t* colour);
void RedrawCurrentDocument(void);
