// A picture of an open dialog or palette as the user would see it: each
// shown item drawn where its resource puts it, with its text, value and
// state, recorded item by item and written as SVG (1 dialog unit = 2 px).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/host_protocol.h"

namespace vyhost {

// One item as drawn: what a test can check without reading the SVG.
struct DrawnItem {
  int16_t item = 0;
  int16_t kind = 0;      // the resource's item kind
  bool enabled = true;   // drawn grey when not
  std::u16string text;   // the label, the edit text or the chosen entry
  int32_t value = 0;     // a check box's or radio button's state
};
// The items drawn, in the resource's order; hidden items are left out.
std::vector<DrawnItem> DrawDialog(HostDialog dialog);
// The dialog as an SVG document (empty for a dialog that is not up).
std::string DialogSvg(HostDialog dialog);
// Writes DialogSvg to path; false when nothing could be written.
bool WriteDialogSvg(HostDialog dialog, const std::string& path);

}  // namespace vyhost
