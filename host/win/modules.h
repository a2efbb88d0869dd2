// The Windows stand-in's modules: the instances the loader hands out, each
// with its file name and the resources bound to it.
#pragma once
#include <string>
#include <vector>

#include "resources/resource_container.h"
#include "support/win_api.h"

namespace vyhost {

// A module as the loader maps it; its resources come with VyBindModuleResources.
HINSTANCE LoadModule(const std::string& windowsPath);
// The module's resources, or null for an unknown instance or one without.
const std::vector<vyres::Resource>* ModuleResources(void* instance);

}  // namespace vyhost
