// velarion-host run: loads a plug-in build as the host application does and
// drives it by events and user actions, one command a line.
#pragma once
#include <string>

// args: PLUGIN.so [--host 8|7|6]. The host version defaults to the digit in
// the library's name (velarion7.so plays host 7). Answers the exit status.
int RunPlugin(int argc, char** argv, bool (*startHost)(int hostVersion));

// The pieces of a run, for the commands that drive the plug-in themselves.
// The digit in a library's name (velarion7.so: 7), else 8.
int PluginVersionFromName(const std::string& path);
// Starts the host, loads the library and starts it; false, having said why.
[[nodiscard]] bool StartPluginLibrary(const std::string& path, int version,
                                      bool (*startHost)(int hostVersion));
// One command of the script language above; false, having said why.
[[nodiscard]] bool RunScriptCommand(const std::string& command);
// Shuts the plug-in down: non-zero when the stand-in saw misuse or leaks.
[[nodiscard]] int StopPluginLibrary();
