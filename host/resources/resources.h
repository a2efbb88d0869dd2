// The stand-in's resource state as tests and the loader see it: the
// preferences folder, the host's and the plug-in's installed resource files,
// and what lives on (loaded resources, open files, own resources).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "resources/resource_container.h"

namespace vyhost {

// The real directory that stands for the preferences folder (location 2):
// the one set, else C:'s preferences folder; when neither exists opening
// there fails with -43.
void SetPreferencesFolder(const std::string& directory);
std::string PreferencesFolder();

// The plug-in's installed resource file, which the host opened for it and
// names in the activation record. Like the host's own file it is read-only.
int16_t PluginResFile();

// Puts a resource into the host's own resource file (string list 499 ...).
void AddHostResource(uint32_t type, int32_t id, const std::vector<uint8_t>& data);

// Whether the resource file is open.
bool ResFileIsOpen(int16_t resFile);
// Live own-resource registrations.
int LiveOwnResourcesCount();

void ResetResources();
void LiveResourceObjects(std::vector<std::string>& out);

}  // namespace vyhost
