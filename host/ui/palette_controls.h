// What the stand-in records of the palette's controls: where the keyboard
// focus went, the buttons shown pressed, the icons of icon buttons, the
// list entries disabled, and each document's current page.
#pragma once
#include <cstdint>
#include <vector>

#include "support/host_protocol.h"

namespace vyhost {

// Where HostSetKeyboardFocus put the focus last: a dialog's item, or the
// document (dialog 0) when the item named was none of the dialog's.
struct KeyboardFocus {
  HostDialog dialog = 0;
  int16_t item = 0;
};
KeyboardFocus CurrentKeyboardFocus();

// The buttons HostPressButton showed pressed, in order.
struct PressedButton {
  HostDialog dialog;
  int16_t item;
};
const std::vector<PressedButton>& PressedButtons();

// The icon of an icon button (0: none set), and how often one was set.
int32_t ControlIcon(HostDialog dialog, int16_t item);
int ControlIconChanges(HostDialog dialog, int16_t item);

// Whether a list entry is enabled (entries start enabled).
bool ListEntryEnabled(HostDialog dialog, int16_t item, int32_t index);

// The page (index from 1) HostGetCurrentPage answers for a document: the
// one set here, else its first page.
void SetCurrentPage(HostDocument document, int16_t page);

void ResetPaletteControls();

}  // namespace vyhost
