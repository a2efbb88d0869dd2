// The link engine's settings and their defaults.
#include "links/link_settings.h"

namespace {
constexpr LinkSettings kDefaultLinkSettings = {
    1, {0x8000, 0x8000, 0x8000}, 0x18000, 0x4000, 0x10000, VY_HOST == 6 ? 0 : 1};
}

LinkSettings gLinkSettings = kDefaultLinkSettings;

void ResetLinkSettings(void) { gLinkSettings = kDefaultLinkSettings; }
