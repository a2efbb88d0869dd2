// The plug-in's own resources: one container (host/resources/
// resource_container.h) compiled into every build from resources/*.vyr.
#pragma once
#include <cstdint>

// The container's bytes (static, never freed) and their count.
const uint8_t* GetOwnResourceContainer(int32_t* outSize);
