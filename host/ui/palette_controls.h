// What the stand-in records of the palette's controls: where the keyboard
// focus went, the buttons shown pressed, the icons of icon buttons, the
// list entries disabled, each document's current page, and what the
// palette declared beyond its items' kinds.
#pragma once
#include <array>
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

// The flags the icon was last set with.
int32_t ControlIconFlags(HostDialog dialog, int16_t item);

// What a dialog declared or set for an item through the palette's
// declarations; null when none of them named the item.
struct PaletteItemDeclaration {
  int32_t comboMaxLength = -1;    // -1: no combo box declared
  int16_t radioFirst = 0, radioLast = 0;  // 0: in no radio group
  bool controlDataReset = false;  // reset and not yet handed to the item
  int controlDataSets = 0;        // handed to the item
  bool hasTextStyle = false;
  std::array<int16_t, 3> textStyle{};
};
const PaletteItemDeclaration* PaletteDeclaration(HostDialog dialog, int16_t item);

// Whether a list entry is enabled (entries start enabled).
bool ListEntryEnabled(HostDialog dialog, int16_t item, int32_t index);

// The page (index from 1) HostGetCurrentPage answers for a document: the
// one set here, else its first page.
void SetCurrentPage(HostDocument document, int16_t page);

void ResetPaletteControls();

}  // namespace vyhost
