// The activation values and reserved ids, set by the activation and the
// reservation callback and read by the rest of the shell.
#include "shell/plugin_ids.h"

uint32_t gPluginId = 0;
char gProductName[16];
uint32_t gActivationPair[2];
int16_t gFileDialogValue = 0;
uint16_t gActivationResourceValues[2];
int32_t gCallbackIdBase = 0;
