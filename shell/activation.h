// Where the host enters the plug-in: XTActivateCallback (the only export),
// the globals it sets, and the reservation of the plug-in's callback ids.
#pragma once
#include <cstdint>

#include "shell/plugin_ids.h"
#include "support/host_protocol.h"

extern "C" __attribute__((visibility("default"))) int32_t
XTActivateCallback(const HostActivationRecord* activation);

// The reservation callback: asks the record for the fifteen ids.
int32_t ReserveCallbackIds(void* reservationRecord);
