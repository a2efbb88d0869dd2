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
  int16_t fuzzyPictureLookup = 0;     // picture names also matched inside file names
  int32_t picturePathLevels = 0;      // path components written back to data, 0 all
  int16_t fullResolutionPreview = 0;  // pictures imported with full-resolution previews
  int16_t ignorePictures = 0;         // update walks pass over picture boxes
  int16_t ignoreHiddenLayers = 1;     // ... and boxes on hidden layers
  int16_t changeMarksOnUpdate = 0;    // Update Document marks what it changes
  int16_t changeMarksOff = 0;         // ... by taking the marks off instead
  uint16_t changeMarkStyle = 4;       // style bits of a change mark: 4 underline
};

extern LinkSettings gLinkSettings;

// The record's defaults; the host-6 build never asks for spacers by default.
void ResetLinkSettings(void);
