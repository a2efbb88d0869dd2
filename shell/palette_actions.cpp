// The linking palette's actions (see the header).
#include "shell/palette_actions.h"

bool PaletteAction(int16_t action, int16_t item) {
  (void)action;
  (void)item;
  return true;
}
