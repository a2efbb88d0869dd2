// The Windows stand-in as tests and velarion-host set it up: its own
// environment, the plug-in's module path, and the last-error value its
// services share.
#pragma once
#include <string>

#include "support/win_api.h"

namespace vyhost {

// The environment GetEnvironmentVariableA reads: empty after a reset, so
// tests see only what they set; velarion-host imports the process's own.
void SetEnvironmentValue(const std::string& name, const std::string& value);
void ClearEnvironmentValue(const std::string& name);
void ImportProcessEnvironment();

// What GetModuleFileNameA answers for a non-null module (the plug-in's file).
void SetPluginModulePath(const std::string& windowsPath);

// For the services: the value GetLastError answers.
void SetWindowsError(DWORD error);

// Module resets and leak reports of host/win.
void ResetFileSearches();
void ResetShellLinks();
void ResetEnvironment();
void LiveFileSearches(std::vector<std::string>& out);
void LiveShellLinks(std::vector<std::string>& out);

}  // namespace vyhost
