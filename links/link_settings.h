// The settings the link engine reads, under their settings-record names:
// whether and how link markers are drawn, and whether selection links get
// spacers. The shell publishes them from its settings record whenever the
// record is loaded, changed or saved; without a record gLinkSettings holds
// the record's defaults.
#pragma once
#include <cstdint>

#include "support/host_types.h"

struct LinkSettings {
  int16_t showLinkMarkers;
  uint16_t markerColor[3];  // red, green, blue, 16-bit channels
  Fixed markerWidth;        // stroke width in points
  Fixed markerLength;       // serif length, a fraction of the marker height
  Fixed markerHeight;       // marker height, a fraction of the line height
  int16_t enhancedTextLinks;
};

extern LinkSettings gLinkSettings;

// The record's defaults; the host-6 build never asks for spacers by default.
void ResetLinkSettings(void);
