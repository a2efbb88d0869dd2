// The plug-in's own resources: one container (resources/
// resource_container.h) compiled into every build from resources/*.vyr.
#pragma once
#include <cstdint>

#include "support/host_types.h"

// The container's bytes (static, never freed) and their count.
const uint8_t* GetOwnResourceContainer(int32_t* outSize);

// The host's handle for them, registered at start-up (windows_services.cpp)
// and 0 before and after.
extern HostOwnResources gOwnResources;
